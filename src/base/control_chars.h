// Control characters taken out of a text before it reaches another program: a pasted or typed
// ESC, BEL or CR can end a terminal's bracketed paste or run a command.
//
//   auto clean = strip_control_characters("a\x1b[201~b\r\n");   // {"a[201~b\n", 1}
//
// Removed: C0 controls other than tab and newline, DEL, and C1 controls (U+0080 to U+009F).
// "\r\n" and a lone "\r" become "\n". Everything else, ill-formed bytes included, stays.
// Thread-safety: pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velto {

struct StrippedText {
  std::string text;
  size_t removed = 0;  // control characters removed (a carriage return turned newline not counted)
};

StrippedText strip_control_characters(std::string_view text);

}  // namespace velto
