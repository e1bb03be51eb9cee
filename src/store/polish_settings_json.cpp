/*
 * Converts PolishMode to and from its name and reads and writes PolishSettings as JSON. A mode's
 * name is its enumerator's position in kModeNames. read_polish_mode accepts either the bare name
 * or a one-member object whose value is null. The record is described once by the kPolishFields
 * table, and JsonRecord built from that table supplies the text and value readers, the writer and
 * the key lookup. The json_detail read_member_value and write_member_value overloads carry the
 * reading and writing of the mode and of the whole record.
 */
#include "store/polish_settings_json.h"

#include <array>

#include "store/json_record.h"

namespace velto::store {

namespace {

// Index i is the name of PolishMode value i, so this order must match the enum's. For example,
// "ollama" sits at index 2, and Ollama is the third enumerator.
constexpr std::array<const char*, 5> kModeNames{"auto", "heuristic", "ollama", "cloud", "off"};

}  // namespace

// The match is exact and case-sensitive: "Cloud" fails, and the message quotes the text that was
// read.
Result<PolishMode> polish_mode_from_name(std::string_view name) {
  for (size_t i = 0; i < kModeNames.size(); ++i)
    if (name == kModeNames[i]) return static_cast<PolishMode>(i);
  return err("unknown variant `" + std::string(name) +
             "`, expected one of `auto`, `heuristic`, `ollama`, `cloud`, `off`");
}

// A value outside the table, such as a cast 7, is written as "auto" rather than read past the end
// of the array.
const char* polish_mode_name(PolishMode mode) {
  const auto i = static_cast<size_t>(mode);
  return i < kModeNames.size() ? kModeNames[i] : "auto";
}

namespace json_detail {
namespace {

// Consumes exactly one value in either form. A syntax error as the first token goes through
// invalid_type, which returns that error's own text.
Result<PolishMode> read_polish_mode(TokenStream& ts) {
  const Token& t = ts.next();
  if (t.kind == TokenKind::String) return polish_mode_from_name(t.text);
  if (t.kind != TokenKind::BeginObject) return err(invalid_type(t, "string or map"));
  // The one-member object form: {"cloud": null}.
  const Token& key = ts.next();
  if (key.kind == TokenKind::SyntaxError) return err(key.text);
  // An empty object {} meets EndObject here and fails with this message.
  if (key.kind != TokenKind::Key) return err("invalid value: map, expected map with a single key");
  // An unknown key fails here, before its value is read.
  VELTO_TRY(mode, polish_mode_from_name(key.text));
  const Token& unit = ts.next();
  // The member's value must be null: {"cloud": 1} fails with a type error.
  if (unit.kind != TokenKind::Null) return err(invalid_type(unit, "unit"));
  const Token& close = ts.next();
  if (close.kind == TokenKind::SyntaxError) return err(close.text);
  // A second member, as in {"cloud": null, "off": null}, meets a Key here and fails.
  if (close.kind != TokenKind::EndObject) return err("invalid value: map, expected map with a single key");
  return mode;
}

}  // namespace

Result<void> read_member_value(TokenStream& ts, PolishMode& out) { return assign_read(read_polish_mode(ts), out); }

// serialize_polish_mode's form.
void write_member_value(JsonWriter& w, PolishMode v) { w.string(polish_mode_name(v)); }

namespace {

// In the order of PolishSettingsField.
constexpr auto kPolishFields = record_fields<PolishSettings>(
    "struct PolishSettings", Members::Required, member("mode", &PolishSettings::mode),
    member("ollama_endpoint", &PolishSettings::ollama_endpoint), member("ollama_model", &PolishSettings::ollama_model),
    member("cloud_endpoint", &PolishSettings::cloud_endpoint), member("cloud_model", &PolishSettings::cloud_model),
    member("cloud_key", &PolishSettings::cloud_key));

using PolishJson = JsonRecord<kPolishFields>;

}  // namespace

// The record is filled in place through the table, which requires all six keys.
Result<void> read_member_value(TokenStream& ts, PolishSettings& out) { return PolishJson::read_into(ts, out); }

void write_member_value(JsonWriter& w, const PolishSettings& v) { PolishJson::write(w, v); }

}  // namespace json_detail

using json_detail::PolishJson;

// Depends on kPolishFields staying in PolishSettingsField order, since the lookup is made through
// the table.
PolishSettingsField polish_settings_field_from_name(std::string_view name) {
  return PolishJson::field<PolishSettingsField>(name);
}

// Written through write_member_value, so the result is the quoted bare name, for example "cloud"
// in quotes.
std::string serialize_polish_mode(PolishMode mode) { return json_detail::write_whole_text(mode, JsonLayout::Compact); }

Result<PolishMode> deserialize_polish_mode(std::string_view text) {
  // Accepts either form; the whole text must be that one value.
  return json_detail::read_whole_text(text, json_detail::read_polish_mode);
}

Result<PolishMode> deserialize_polish_mode_value(const nlohmann::json& value) {
  return json_detail::read_value(value, json_detail::read_polish_mode);
}

std::string serialize_polish_settings(const PolishSettings& p, JsonLayout layout) {
  return PolishJson::text(p, layout);
}

Result<PolishSettings> deserialize_polish_settings(std::string_view text) { return PolishJson::from_text(text); }

Result<PolishSettings> deserialize_polish_settings_value(const nlohmann::json& value) {
  return PolishJson::from_value(value);
}

}  // namespace velto::store
