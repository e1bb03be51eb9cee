#include "platform/input/typing_plan.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/utf8.h"

namespace velto::platform::input {

namespace {

std::string code_point_text(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

// Decodes well-formed UTF-8 (checked before).
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<uint8_t>(s[i]);
    size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b : b & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    out.push_back(c);
    i += len;
  }
  return out;
}

}  // namespace

uint32_t keysym_for_char(char32_t c) {
  if (c == U'\n' || c == U'\r') return kKeysymReturn;
  if (c == U'\t') return kKeysymTab;
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
  if (c < 0x100) return static_cast<uint32_t>(c);
  return 0x1000000u + static_cast<uint32_t>(c);
}

Result<std::vector<uint32_t>> keysyms_for_text(std::string_view utf8) {
  if (!is_valid_utf8(utf8)) return err("input: the text is not valid UTF-8");
  const auto cps = code_points(utf8);
  std::vector<uint32_t> out;
  out.reserve(cps.size());
  for (size_t i = 0; i < cps.size(); ++i) {
    if (cps[i] == U'\r' && i + 1 < cps.size() && cps[i + 1] == U'\n') continue;
    const uint32_t ks = keysym_for_char(cps[i]);
    if (ks == 0) return err("input: cannot type the control character " + code_point_text(cps[i]));
    out.push_back(ks);
  }
  return out;
}

Result<std::vector<Chunk>> plan_chunks(const std::vector<uint32_t>& strokes,
                                       const std::function<bool(uint32_t)>& on_map, size_t spare) {
  std::vector<Chunk> chunks;
  Chunk current;
  for (size_t i = 0; i < strokes.size(); ++i) {
    const uint32_t ks = strokes[i];
    if (on_map(ks)) continue;
    if (std::find(current.missing.begin(), current.missing.end(), ks) != current.missing.end()) continue;
    if (spare == 0) {
      const char32_t c = ks >= 0x1000000u ? ks - 0x1000000u : ks;
      return err("input: no spare key code to type " + code_point_text(c));
    }
    if (current.missing.size() == spare) {
      current.end = i;
      chunks.push_back(std::move(current));
      current = Chunk{};
      current.begin = i;
    }
    current.missing.push_back(ks);
  }
  current.end = strokes.size();
  if (current.end > current.begin) chunks.push_back(std::move(current));
  return chunks;
}

}  // namespace velto::platform::input
