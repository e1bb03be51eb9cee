#include "store/theme_prefs_json.h"

#include "store/json_readers.h"
#include "store/json_record.h"

namespace velto::store {

namespace json_detail {
namespace {

Result<void> read_theme_member(TokenStream& ts, ThemePrefs& t, size_t index) {
  switch (index) {
    case 0: { VELTO_TRY(v, read_string(ts)); t.productName = std::move(v); break; }
    case 1: { VELTO_TRY(v, read_bool(ts)); t.dark = v; break; }
    case 2: { VELTO_TRY(v, read_string(ts)); t.fontPairing = std::move(v); break; }
    case 3: { VELTO_TRY(v, read_u32(ts)); t.radius = v; break; }
    default: { VELTO_TRY(v, read_string(ts)); t.density = std::move(v); break; }
  }
  return ok();
}

const RecordShape<ThemePrefs, 5> kThemeShape{
    "struct ThemePrefs", {"productName", "dark", "fontPairing", "radius", "density"}, false, read_theme_member};

}  // namespace

Result<ThemePrefs> read_theme_prefs(TokenStream& ts) { return read_record(ts, kThemeShape, ThemePrefs{}); }

void write_theme_prefs(JsonWriter& w, const ThemePrefs& t) {
  w.begin_object();
  w.key("productName");
  w.string(t.productName);
  w.key("dark");
  w.boolean(t.dark);
  w.key("fontPairing");
  w.string(t.fontPairing);
  w.key("radius");
  w.number(t.radius);
  w.key("density");
  w.string(t.density);
  w.end_object();
}

}  // namespace json_detail

ThemePrefsField theme_prefs_field_from_name(std::string_view name) {
  auto i = json_detail::field_index(json_detail::kThemeShape.keys, name);
  return i ? static_cast<ThemePrefsField>(*i) : ThemePrefsField::Other;
}

std::string serialize_theme_prefs(const ThemePrefs& t, JsonLayout layout) {
  json_detail::JsonWriter w(layout);
  json_detail::write_theme_prefs(w, t);
  return w.take();
}

Result<ThemePrefs> deserialize_theme_prefs(std::string_view text) {
  return json_detail::read_whole_text(text, json_detail::read_theme_prefs);
}

Result<ThemePrefs> deserialize_theme_prefs_value(const nlohmann::json& value) {
  return json_detail::read_value(value, json_detail::read_theme_prefs);
}

}  // namespace velto::store
