/*
 * Walks the text byte by byte, copying most bytes unchanged, turning the controls that are white
 * space into a newline or a blank, and counting the other controls it drops.
 */
#include "base/control_chars.h"

namespace velto {

StrippedText strip_control_characters(std::string_view text) {
  StrippedText out;
  out.text.reserve(text.size());
  // Past the end this yields 0, so the look-ahead at i + 1 and i + 2 needs no bounds check and
  // never matches a tested byte.
  auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned b = byte(i);
    if (b == '\r') {
      if (byte(i + 1) == '\n') ++i;
      out.text.push_back('\n');
    } else if (b == 0x0B) {
      out.text.push_back(' ');
    } else if (b == 0x0C) {
      out.text.push_back('\n');
    } else if ((b < 0x20 && b != '\t' && b != '\n') || b == 0x7F) {
      ++out.removed;
    } else if (b == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) {
      // U+0080 to U+009F, two bytes in UTF-8; NEL among them ends a line.
      if (byte(i + 1) == 0x85)
        out.text.push_back('\n');
      else
        ++out.removed;
      // Consumes the second byte of the pair.
      ++i;
    } else if (b == 0xE2 && byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9)) {
      out.text.push_back('\n');
      i += 2;
    } else {
      out.text.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace velto
