/*
 * Reads and writes ThemePrefs as JSON. JsonRecord built from the kThemeFields table supplies the
 * readers, the writer in either layout, and the lookup from key name to ThemePrefsField. The
 * json_detail hooks read and write a ThemePrefs as a member value.
 */
#include "store/theme_prefs_json.h"

#include "store/json_record.h"

namespace velto::store {

namespace json_detail {
namespace {

// In the order of ThemePrefsField.
constexpr auto kThemeFields = record_fields<ThemePrefs>(
    "struct ThemePrefs", Members::Required, member("productName", &ThemePrefs::productName),
    member("dark", &ThemePrefs::dark), member("fontPairing", &ThemePrefs::fontPairing),
    member("radius", &ThemePrefs::radius), member("density", &ThemePrefs::density));

using ThemeJson = JsonRecord<kThemeFields>;

}  // namespace

// Fills out through the table; all five keys are required.
Result<void> read_member_value(TokenStream& ts, ThemePrefs& out) { return ThemeJson::read_into(ts, out); }

void write_member_value(JsonWriter& w, const ThemePrefs& v) { ThemeJson::write(w, v); }

}  // namespace json_detail

using json_detail::ThemeJson;

// Because the table is in ThemePrefsField order, the two must be kept in step: ProductName, Dark,
// FontPairing, Radius, Density.
ThemePrefsField theme_prefs_field_from_name(std::string_view name) { return ThemeJson::field<ThemePrefsField>(name); }

// Members are written under their table names, in table order.
std::string serialize_theme_prefs(const ThemePrefs& t, JsonLayout layout) { return ThemeJson::text(t, layout); }

// Strict: the whole text must be the record, with only white space after it.
Result<ThemePrefs> deserialize_theme_prefs(std::string_view text) { return ThemeJson::from_text(text); }

Result<ThemePrefs> deserialize_theme_prefs_value(const nlohmann::json& value) { return ThemeJson::from_value(value); }

}  // namespace velto::store
