#include "base/control_chars.h"

namespace velto {

StrippedText strip_control_characters(std::string_view text) {
  StrippedText out;
  out.text.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.text.push_back('\n');
    } else if ((b < 0x20 && b != '\t' && b != '\n') || b == 0x7F) {
      ++out.removed;
    } else if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080 to U+009F, two bytes in UTF-8.
      ++out.removed;
      ++i;
    } else {
      out.text.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace velto
