#include "store/config_json.h"

#include "store/json_readers.h"
#include "store/json_record.h"

namespace velto::store {

namespace json_detail {
namespace {

// In the order of ConfigField.
constexpr auto kConfigFields = record_fields<Config>("struct Config", Members::Defaulted,
    member("userName", &Config::userName), member("deviceId", &Config::deviceId),
    member("onboarded", &Config::onboarded), member("model", &Config::model),
    member("compute", &Config::compute), member("triggerMode", &Config::triggerMode),
    member("hotkey", &Config::hotkey), member("triggerKey", &Config::triggerKey),
    member("overlayShape", &Config::overlayShape), member("autoDetectLanguage", &Config::autoDetectLanguage),
    member("language", &Config::language), member("micDevice", &Config::micDevice),
    member("customDict", &Config::customDict), member("typeInstead", &Config::typeInstead),
    member("polish", &Config::polish), member("transcribe", &Config::transcribe),
    member("theme", &Config::theme));
static_assert(kConfigFields.count == static_cast<size_t>(ConfigField::Other));

Result<Config> read_config(TokenStream& ts) { return read_record(ts, kConfigFields, default_config()); }

}  // namespace
}  // namespace json_detail

ConfigField config_field_from_name(std::string_view name) {
  auto i = json_detail::field_index(json_detail::kConfigFields, name);
  return i ? static_cast<ConfigField>(*i) : ConfigField::Other;
}

Result<std::string> serialize_config(const Config& c, JsonLayout layout) {
  try {
    json_detail::JsonWriter w(layout);
    json_detail::write_record(w, json_detail::kConfigFields, c);
    return w.take();
  } catch (const std::exception& e) {
    return err(e.what());
  }
}

Result<Config> deserialize_config(std::string_view text) {
  return json_detail::read_whole_text(text, json_detail::read_config);
}

Result<Config> deserialize_config_value(const nlohmann::json& value) {
  return json_detail::read_value(value, json_detail::read_config);
}

Result<Config> deserialize_config_value(const nlohmann::ordered_json& value) {
  return json_detail::read_value(value, json_detail::read_config);
}

}  // namespace velto::store
