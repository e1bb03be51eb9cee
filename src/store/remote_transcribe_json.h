// RemoteTranscribe as JSON: the writer in either layout, the strict text and value readers.
// Same rules as ThemePrefs: all four keys required, positional form of exactly four values.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "store/json_layout.h"
#include "store/records.h"

namespace velto::store {

std::string serialize_remote_transcribe(const RemoteTranscribe& r, JsonLayout layout = JsonLayout::Compact);
Result<RemoteTranscribe> deserialize_remote_transcribe(std::string_view text);
Result<RemoteTranscribe> deserialize_remote_transcribe_value(const nlohmann::json& value);

}  // namespace velto::store
