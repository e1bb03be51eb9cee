// Turning whisper.cpp's segment texts into one recognized text.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace velto::transcribe {

// The bytes as UTF-8, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Whether the bytes are valid UTF-8 throughout.
bool is_valid_utf8(std::string_view bytes);
// Cuts Unicode White_Space from both ends of valid UTF-8 text.
std::string_view trim_white_space(std::string_view text);
// Joins the segments in order with nothing between them (a null segment is skipped), then
// repairs invalid UTF-8 and trims white space at both ends.
std::string join_segment_texts(std::span<const char* const> segments);

}  // namespace velto::transcribe
