// A text from outside the program (a peer's answer or error, a page's message) made fit for one
// line of the program's log: a peer must not be able to write a line that reads as the program's
// own, nor fill the log with one answer.
//
//   write_diagnostic("[transcribe] raw: " + log_text(raw));
//   log_text("hello\nworld")            // "hello\\nworld"
//   log_text(std::string(600, 'a'))     // 500 a, then "… (100 more characters)"
//
// Line feeds and carriage returns are shown as \n and \r; past the first 500 characters (code
// points; an ill-formed byte counts as one) the rest is left out and counted. Pure.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace velto {

inline constexpr size_t kLogTextLimit = 500;

std::string log_text(std::string_view text, size_t limit = kLogTextLimit);

}  // namespace velto
