// ThemePrefs as JSON: the writer in either layout, the strict text and value readers.
//
//   auto text = serialize_theme_prefs(default_theme_prefs(), JsonLayout::Compact);
//   auto back = deserialize_theme_prefs(text);   // Result<ThemePrefs>
//
// Readers require all five keys ("missing field `density`"), reject a key met twice, skip other
// keys, and accept the positional array of exactly five values. They never return a part record.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "store/json_layout.h"
#include "store/records.h"

namespace velto::store {

enum class ThemePrefsField { ProductName, Dark, FontPairing, Radius, Density, Other };

ThemePrefsField theme_prefs_field_from_name(std::string_view name);
std::string serialize_theme_prefs(const ThemePrefs& t, JsonLayout layout = JsonLayout::Compact);
// The whole text must be the record, with nothing but white space after it.
Result<ThemePrefs> deserialize_theme_prefs(std::string_view text);
Result<ThemePrefs> deserialize_theme_prefs_value(const nlohmann::json& value);

}  // namespace velto::store
