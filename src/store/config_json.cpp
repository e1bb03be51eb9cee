/*
 * Binds Config to the shared JSON record code. One table names each member's key and member
 * pointer, and every function here delegates to the ConfigJson type built from it, with
 * default_config supplying missing members. Only serialization catches exceptions, because the
 * writer fails by throwing, while the readers already return results.
 */
#include "store/config_json.h"

#include "store/json_record.h"

namespace velto::store {

namespace json_detail {
namespace {

// In the order of ConfigField.
constexpr auto kConfigFields = record_fields<Config>(
    "struct Config", Members::Defaulted, member("userName", &Config::userName), member("deviceId", &Config::deviceId),
    member("onboarded", &Config::onboarded), member("model", &Config::model), member("compute", &Config::compute),
    member("triggerMode", &Config::triggerMode), member("hotkey", &Config::hotkey),
    member("triggerKey", &Config::triggerKey), member("overlayShape", &Config::overlayShape),
    member("autoDetectLanguage", &Config::autoDetectLanguage), member("language", &Config::language),
    member("micDevice", &Config::micDevice), member("customDict", &Config::customDict),
    member("typeInstead", &Config::typeInstead), member("polish", &Config::polish),
    member("transcribe", &Config::transcribe), member("theme", &Config::theme));

using ConfigJson = JsonRecord<kConfigFields, &default_config>;

}  // namespace

}  // namespace json_detail

using json_detail::ConfigJson;

// Matches the name against the table's keys and maps it to the enum value at the same position,
// which is why the table keeps ConfigField's order.
ConfigField config_field_from_name(std::string_view name) { return ConfigJson::field<ConfigField>(name); }

Result<std::string> serialize_config(const Config& c, JsonLayout layout) {
  // The writer reports a failure by throwing, so its message is turned into an error result here.
  try {
    return ConfigJson::text(c, layout);
  } catch (const std::exception& e) {
    return err(e.what());
  }
}

Result<Config> deserialize_config(std::string_view text) { return ConfigJson::from_text(text); }

// There are two overloads because nlohmann::json and ordered_json are distinct types. Both reach
// the same from_value reader, so they accept the same documents.
Result<Config> deserialize_config_value(const nlohmann::json& value) { return ConfigJson::from_value(value); }

Result<Config> deserialize_config_value(const nlohmann::ordered_json& value) { return ConfigJson::from_value(value); }

}  // namespace velto::store
