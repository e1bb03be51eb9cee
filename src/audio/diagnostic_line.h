// Diagnostics of the audio room: one line on the standard error stream, written in one piece so
// that lines from the capture thread and the audio layer's thread never interleave.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace velto::audio {

inline void write_diagnostic(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace velto::audio
