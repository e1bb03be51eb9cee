// PolishSettings and PolishMode as JSON: writers in either layout, strict text and value readers.
//
// A mode reads from its name ("auto", "heuristic", "ollama", "cloud", "off") or from a one-member
// object whose value is null ({"cloud": null}); any other name fails with
// "unknown variant `x`, expected one of `auto`, `heuristic`, `ollama`, `cloud`, `off`".
// PolishSettings requires all six keys, like the other nested records.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "store/json_layout.h"
#include "store/records.h"

namespace velto::store {

enum class PolishSettingsField { Mode, OllamaEndpoint, OllamaModel, CloudEndpoint, CloudModel, CloudKey, Other };

PolishSettingsField polish_settings_field_from_name(std::string_view name);
Result<PolishMode> polish_mode_from_name(std::string_view name);
const char* polish_mode_name(PolishMode mode);

std::string serialize_polish_mode(PolishMode mode);
Result<PolishMode> deserialize_polish_mode(std::string_view text);
Result<PolishMode> deserialize_polish_mode_value(const nlohmann::json& value);

std::string serialize_polish_settings(const PolishSettings& p, JsonLayout layout = JsonLayout::Compact);
Result<PolishSettings> deserialize_polish_settings(std::string_view text);
Result<PolishSettings> deserialize_polish_settings_value(const nlohmann::json& value);

}  // namespace velto::store
