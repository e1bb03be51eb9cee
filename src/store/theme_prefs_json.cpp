#include "store/theme_prefs_json.h"

#include "store/json_readers.h"
#include "store/json_record.h"

namespace velto::store {

namespace json_detail {
namespace {

// In the order of ThemePrefsField.
constexpr auto kThemeFields = record_fields<ThemePrefs>("struct ThemePrefs", Members::Required,
    member("productName", &ThemePrefs::productName), member("dark", &ThemePrefs::dark),
    member("fontPairing", &ThemePrefs::fontPairing), member("radius", &ThemePrefs::radius),
    member("density", &ThemePrefs::density));
static_assert(kThemeFields.count == static_cast<size_t>(ThemePrefsField::Other));

}  // namespace

Result<ThemePrefs> read_theme_prefs(TokenStream& ts) { return read_record(ts, kThemeFields, ThemePrefs{}); }

void write_theme_prefs(JsonWriter& w, const ThemePrefs& t) { write_record(w, kThemeFields, t); }

Result<void> read_member_value(TokenStream& ts, ThemePrefs& out) { return assign_read(read_theme_prefs(ts), out); }

void write_member_value(JsonWriter& w, const ThemePrefs& v) { write_theme_prefs(w, v); }

}  // namespace json_detail

ThemePrefsField theme_prefs_field_from_name(std::string_view name) {
  auto i = json_detail::field_index(json_detail::kThemeFields, name);
  return i ? static_cast<ThemePrefsField>(*i) : ThemePrefsField::Other;
}

std::string serialize_theme_prefs(const ThemePrefs& t, JsonLayout layout) {
  return json_detail::write_whole_text(t, layout);
}

Result<ThemePrefs> deserialize_theme_prefs(std::string_view text) {
  return json_detail::read_whole_text(text, json_detail::read_theme_prefs);
}

Result<ThemePrefs> deserialize_theme_prefs_value(const nlohmann::json& value) {
  return json_detail::read_value(value, json_detail::read_theme_prefs);
}

}  // namespace velto::store
