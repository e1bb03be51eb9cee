#include "store/config_json.h"

#include "store/json_readers.h"
#include "store/json_record.h"

namespace velto::store {

namespace json_detail {
namespace {

Result<void> read_config_member(TokenStream& ts, Config& c, size_t index) {
  auto text = [&](std::string& out) -> Result<void> {
    VELTO_TRY(v, read_string(ts));
    out = std::move(v);
    return ok();
  };
  auto flag = [&](bool& out) -> Result<void> {
    VELTO_TRY(v, read_bool(ts));
    out = v;
    return ok();
  };
  switch (static_cast<ConfigField>(index)) {
    case ConfigField::UserName: return text(c.userName);
    case ConfigField::DeviceId: return text(c.deviceId);
    case ConfigField::Onboarded: return flag(c.onboarded);
    case ConfigField::Model: return text(c.model);
    case ConfigField::Compute: return text(c.compute);
    case ConfigField::TriggerMode: return text(c.triggerMode);
    case ConfigField::Hotkey: return text(c.hotkey);
    case ConfigField::TriggerKey: return text(c.triggerKey);
    case ConfigField::OverlayShape: return text(c.overlayShape);
    case ConfigField::AutoDetectLanguage: return flag(c.autoDetectLanguage);
    case ConfigField::Language: return text(c.language);
    case ConfigField::MicDevice: return text(c.micDevice);
    case ConfigField::CustomDict: return text(c.customDict);
    case ConfigField::TypeInstead: return flag(c.typeInstead);
    case ConfigField::Polish: {
      VELTO_TRY(v, read_polish_settings(ts));
      c.polish = std::move(v);
      return ok();
    }
    case ConfigField::Transcribe: {
      VELTO_TRY(v, read_remote_transcribe(ts));
      c.transcribe = std::move(v);
      return ok();
    }
    case ConfigField::Theme:
    case ConfigField::Other: {
      VELTO_TRY(v, read_theme_prefs(ts));
      c.theme = std::move(v);
      return ok();
    }
  }
  return ok();
}

const RecordShape<Config, 17> kConfigShape{
    "struct Config",
    {"userName", "deviceId", "onboarded", "model", "compute", "triggerMode", "hotkey", "triggerKey",
     "overlayShape", "autoDetectLanguage", "language", "micDevice", "customDict", "typeInstead", "polish",
     "transcribe", "theme"},
    true,
    read_config_member};

Result<Config> read_config(TokenStream& ts) { return read_record(ts, kConfigShape, default_config()); }

// The nested members, written in this order after typeInstead.
void serialize_config_polish(JsonWriter& w, const PolishSettings& p) {
  w.key("polish");
  write_polish_settings(w, p);
}
void serialize_config_transcribe(JsonWriter& w, const RemoteTranscribe& r) {
  w.key("transcribe");
  write_remote_transcribe(w, r);
}
void serialize_config_theme(JsonWriter& w, const ThemePrefs& t) {
  w.key("theme");
  write_theme_prefs(w, t);
}

}  // namespace
}  // namespace json_detail

ConfigField config_field_from_name(std::string_view name) {
  auto i = json_detail::field_index(json_detail::kConfigShape.keys, name);
  return i ? static_cast<ConfigField>(*i) : ConfigField::Other;
}

Result<std::string> serialize_config(const Config& c, JsonLayout layout) {
  try {
    json_detail::JsonWriter w(layout);
    auto text = [&](const char* key, const std::string& v) {
      w.key(key);
      w.string(v);
    };
    auto flag = [&](const char* key, bool v) {
      w.key(key);
      w.boolean(v);
    };
    w.begin_object();
    text("userName", c.userName);
    text("deviceId", c.deviceId);
    flag("onboarded", c.onboarded);
    text("model", c.model);
    text("compute", c.compute);
    text("triggerMode", c.triggerMode);
    text("hotkey", c.hotkey);
    text("triggerKey", c.triggerKey);
    text("overlayShape", c.overlayShape);
    flag("autoDetectLanguage", c.autoDetectLanguage);
    text("language", c.language);
    text("micDevice", c.micDevice);
    text("customDict", c.customDict);
    flag("typeInstead", c.typeInstead);
    json_detail::serialize_config_polish(w, c.polish);
    json_detail::serialize_config_transcribe(w, c.transcribe);
    json_detail::serialize_config_theme(w, c.theme);
    w.end_object();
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
