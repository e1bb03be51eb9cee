#include "store/polish_settings_json.h"

#include <array>

#include "store/json_readers.h"
#include "store/json_record.h"

namespace velto::store {

namespace {

constexpr std::array<const char*, 5> kModeNames{"auto", "heuristic", "ollama", "cloud", "off"};

}  // namespace

Result<PolishMode> polish_mode_from_name(std::string_view name) {
  for (size_t i = 0; i < kModeNames.size(); ++i)
    if (name == kModeNames[i]) return static_cast<PolishMode>(i);
  return err("unknown variant `" + std::string(name) +
             "`, expected one of `auto`, `heuristic`, `ollama`, `cloud`, `off`");
}

const char* polish_mode_name(PolishMode mode) {
  const auto i = static_cast<size_t>(mode);
  return i < kModeNames.size() ? kModeNames[i] : "auto";
}

namespace json_detail {

Result<PolishMode> read_polish_mode(TokenStream& ts) {
  const Token& t = ts.next();
  if (t.kind == TokenKind::String) return polish_mode_from_name(t.text);
  if (t.kind != TokenKind::BeginObject) return err(invalid_type(t, "string or map"));
  // The one-member object form: {"cloud": null}.
  const Token& key = ts.next();
  if (key.kind == TokenKind::SyntaxError) return err(key.text);
  if (key.kind != TokenKind::Key) return err("invalid value: map, expected map with a single key");
  VELTO_TRY(mode, polish_mode_from_name(key.text));
  const Token& unit = ts.next();
  if (unit.kind != TokenKind::Null) return err(invalid_type(unit, "unit"));
  const Token& close = ts.next();
  if (close.kind == TokenKind::SyntaxError) return err(close.text);
  if (close.kind != TokenKind::EndObject) return err("invalid value: map, expected map with a single key");
  return mode;
}

namespace {

Result<void> read_polish_member(TokenStream& ts, PolishSettings& p, size_t index) {
  switch (index) {
    case 0: { VELTO_TRY(v, read_polish_mode(ts)); p.mode = v; break; }
    case 1: { VELTO_TRY(v, read_string(ts)); p.ollama_endpoint = std::move(v); break; }
    case 2: { VELTO_TRY(v, read_string(ts)); p.ollama_model = std::move(v); break; }
    case 3: { VELTO_TRY(v, read_string(ts)); p.cloud_endpoint = std::move(v); break; }
    case 4: { VELTO_TRY(v, read_string(ts)); p.cloud_model = std::move(v); break; }
    default: { VELTO_TRY(v, read_string(ts)); p.cloud_key = std::move(v); break; }
  }
  return ok();
}

const RecordShape<PolishSettings, 6> kPolishShape{
    "struct PolishSettings",
    {"mode", "ollama_endpoint", "ollama_model", "cloud_endpoint", "cloud_model", "cloud_key"},
    false,
    read_polish_member};

}  // namespace

Result<PolishSettings> read_polish_settings(TokenStream& ts) {
  return read_record(ts, kPolishShape, PolishSettings{});
}

void write_polish_settings(JsonWriter& w, const PolishSettings& p) {
  w.begin_object();
  w.key("mode");
  w.string(polish_mode_name(p.mode));  // serialize_polish_mode's form
  w.key("ollama_endpoint");
  w.string(p.ollama_endpoint);
  w.key("ollama_model");
  w.string(p.ollama_model);
  w.key("cloud_endpoint");
  w.string(p.cloud_endpoint);
  w.key("cloud_model");
  w.string(p.cloud_model);
  w.key("cloud_key");
  w.string(p.cloud_key);
  w.end_object();
}

}  // namespace json_detail

PolishSettingsField polish_settings_field_from_name(std::string_view name) {
  auto i = json_detail::field_index(json_detail::kPolishShape.keys, name);
  return i ? static_cast<PolishSettingsField>(*i) : PolishSettingsField::Other;
}

std::string serialize_polish_mode(PolishMode mode) {
  json_detail::JsonWriter w(JsonLayout::Compact);
  w.string(polish_mode_name(mode));
  return w.take();
}

Result<PolishMode> deserialize_polish_mode(std::string_view text) {
  return json_detail::read_whole_text(text, json_detail::read_polish_mode);
}

Result<PolishMode> deserialize_polish_mode_value(const nlohmann::json& value) {
  return json_detail::read_value(value, json_detail::read_polish_mode);
}

std::string serialize_polish_settings(const PolishSettings& p, JsonLayout layout) {
  json_detail::JsonWriter w(layout);
  json_detail::write_polish_settings(w, p);
  return w.take();
}

Result<PolishSettings> deserialize_polish_settings(std::string_view text) {
  return json_detail::read_whole_text(text, json_detail::read_polish_settings);
}

Result<PolishSettings> deserialize_polish_settings_value(const nlohmann::json& value) {
  return json_detail::read_value(value, json_detail::read_polish_settings);
}

}  // namespace velto::store
