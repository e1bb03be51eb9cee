/*
 * Scans a fixed table in order, comparing bytes exactly, and returns a copy of the first matching
 * code; any miss gives none.
 */
#include "engine/language_code.h"

#include <array>
#include <utility>

namespace velto::engine {

namespace {

// es, fr, ja, zh and th each have two names, one in ASCII and one in escaped bytes; en and de have
// one each.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kLanguages{{
    {"English", "en"},
    {"Deutsch", "de"},
    {"Espanol", "es"},
    {"Espa\xC3\xB1ol", "es"},  // Español
    {"Francais", "fr"},
    {"Fran\xC3\xA7"
     "ais",
     "fr"},  // Français
    {"Japanese", "ja"},
    {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "ja"},  // 日本語
    {"Chinese", "zh"},
    {"\xE4\xB8\xAD\xE6\x96\x87", "zh"},  // 中文
    {"Thai", "th"},
    {"\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2", "th"},  // ไทย
}};

}  // namespace

std::optional<std::string> language_code(std::string_view name) {
  for (const auto& [display, code] : kLanguages)
    if (name == display) return std::string(code);
  return std::nullopt;
}

}  // namespace velto::engine
