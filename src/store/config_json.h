// Config as JSON: the compact text for the pages, the pretty text for the settings file, and the
// strict readers for the file's text and for the parsed argument of set_config.
//
//   auto text = serialize_config(cfg);                    // Result<std::string>, compact
//   auto cfg  = deserialize_config(text);                 // Result<Config>
//   auto arg  = deserialize_config_value(parsed_json);    // Result<Config>
//
// Reading: an object (keys matched exactly, other keys skipped at any depth, a key twice fails with
// "duplicate field `userName`", missing members take their defaults, nested records must be whole)
// or the positional array of up to 17 values ("invalid length 18, expected struct Config with 17
// elements"). Anything else fails with a type error naming "struct Config". The text reader also
// rejects a byte-order mark and anything but white space after the record. On failure no record is
// returned, never a partly filled one.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "store/json_layout.h"
#include "store/records.h"

namespace velto::store {

enum class ConfigField {
  UserName,
  DeviceId,
  Onboarded,
  Model,
  Compute,
  TriggerMode,
  Hotkey,
  TriggerKey,
  OverlayShape,
  AutoDetectLanguage,
  Language,
  MicDevice,
  CustomDict,
  TypeInstead,
  Polish,
  Transcribe,
  Theme,
  Other
};

ConfigField config_field_from_name(std::string_view name);

// Every member, in declaration order. Fails only if the writer itself fails (out of memory).
Result<std::string> serialize_config(const Config& c, JsonLayout layout = JsonLayout::Compact);

Result<Config> deserialize_config(std::string_view text);
Result<Config> deserialize_config_value(const nlohmann::json& value);
Result<Config> deserialize_config_value(const nlohmann::ordered_json& value);

}  // namespace velto::store
