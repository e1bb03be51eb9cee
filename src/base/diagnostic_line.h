// One line of the program's own output, its newline included, handed to the stream in one write
// and flushed, so that lines from different threads never interleave. Written with fwrite: a
// recognized text may hold NUL bytes. Where a line used to go through printf's %s, the caller
// passes c_str() to keep it ending at the text's first NUL, as it always did.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace velto {

inline void write_line(std::FILE* stream, std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text.append(line);
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// A diagnostic: a line on the standard error stream.
inline void write_diagnostic(std::string_view line) { write_line(stderr, line); }

}  // namespace velto
