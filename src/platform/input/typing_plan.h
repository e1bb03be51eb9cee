// How a text becomes key strokes on X11: each character becomes one keysym, and the text is
// cut into chunks so that every keysym missing from the keyboard map fits on a spare key code
// for the span of its chunk.
//
//   auto strokes = keysyms_for_text("ไทย\n");            // Thai keysyms, then Return
//   auto chunks = plan_chunks(*strokes, on_map, spare);  // one chunk while the missing fit
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velto::platform::input {

inline constexpr uint32_t kKeysymReturn = 0xff0d;
inline constexpr uint32_t kKeysymTab = 0xff09;

// The keysym that stands for one Unicode character: Latin-1 characters are their own keysym,
// every other one its Unicode keysym (0x1000000 + code point), also outside the BMP.
// Newline and tab are Return and Tab. 0 for other control characters.
uint32_t keysym_for_char(char32_t c);

// One keysym per character of a UTF-8 text; "\r\n" and a lone "\r" are one Return.
// An error text for ill-formed UTF-8 or a control character, before anything is typed.
Result<std::vector<uint32_t>> keysyms_for_text(std::string_view utf8);

struct Chunk {
  size_t begin = 0;  // strokes [begin, end)
  size_t end = 0;
  std::vector<uint32_t> missing;  // keysyms to put on spare key codes, in order of first use
};

// Cuts the strokes into chunks, each needing at most `spare` keysyms that on_map does not know.
// An error text when a keysym is missing and there is no spare key code at all.
Result<std::vector<Chunk>> plan_chunks(const std::vector<uint32_t>& strokes,
                                       const std::function<bool(uint32_t)>& on_map, size_t spare);

}  // namespace velto::platform::input
