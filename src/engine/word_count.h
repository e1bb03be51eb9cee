// The word count of a dictation: maximal runs of characters that are not Unicode White_Space.
//
//   count_words("Hello,  world")   // 2
//   count_words("ไทย")             // 1: no white space inside
//
// Bytes that are not well-formed UTF-8 count as part of a word. Pure; any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace velto::engine {

uint64_t count_words(std::string_view text);

}  // namespace velto::engine
