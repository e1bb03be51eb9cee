// Turning whisper.cpp's segment texts into one recognized text.
#pragma once

#include <span>
#include <string>

namespace velto::transcribe {

// Joins the segments in order with nothing between them (a null segment is skipped), then
// repairs invalid UTF-8 and trims white space at both ends.
std::string join_segment_texts(std::span<const char* const> segments);

}  // namespace velto::transcribe
