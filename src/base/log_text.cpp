/*
 * Copies the text, escaping line feeds and carriage returns, until limit code points are copied,
 * then counts the code points left out and appends that count.
 */
#include "base/log_text.h"

namespace velto {
namespace {

bool starts_character(unsigned char b) { return (b & 0xC0) != 0x80; }

}  // namespace

std::string log_text(std::string_view text, size_t limit) {
  std::string out;
  out.reserve(std::min(text.size(), limit * 4) + 32);
  size_t characters = 0;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The count is compared before it is incremented, so with limit 2 the text "abc" stops at c,
    // the third lead byte.
    if (starts_character(b) && characters++ == limit) break;
    if (b == '\n')
      out += "\\n";
    else if (b == '\r')
      out += "\\r";
    else
      out.push_back(text[i]);
  }
  if (i == text.size()) return out;
  size_t rest = 0;
  for (; i < text.size(); ++i) rest += starts_character(static_cast<unsigned char>(text[i]));
  out += "\u2026 (" + std::to_string(rest) + " more character" + (rest == 1 ? ")" : "s)");
  return out;
}

}  // namespace velto
