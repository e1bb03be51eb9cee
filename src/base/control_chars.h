// Control characters taken out of a text before it reaches another program: a pasted or typed
// ESC, BEL or CR can end a terminal's bracketed paste or run a command.
//
//   auto clean = strip_control_characters("a\x1b[201~b\r\n");   // {"a[201~b\n", 1}
//
// Removed: C0 controls other than tab and newline, DEL, and C1 controls (U+0080 to U+009F).
// The controls that are white space still part words, so they become white space that is no
// control: "\r\n" and a lone "\r", FF and NEL (U+0085) a "\n", VT a blank; the line and paragraph
// separators (U+2028, U+2029) become "\n" too, which every receiver reads as a line break. So the
// words of the result are the words of the input. Everything else, ill-formed bytes included,
// stays.
// Thread-safety: pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velto {

struct StrippedText {
  std::string text;
  size_t removed = 0;  // control characters removed (those turned into white space not counted)
};

StrippedText strip_control_characters(std::string_view text);

}  // namespace velto
