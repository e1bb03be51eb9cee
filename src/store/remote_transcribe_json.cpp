/*
 * Reads and writes RemoteTranscribe as JSON. JsonRecord built from the kTranscribeFields table
 * supplies the text form in either layout, the text and value readers, and the member hooks. All
 * four keys are required.
 */
#include "store/remote_transcribe_json.h"

#include "store/json_record.h"

namespace velto::store {

namespace json_detail {
namespace {

// The names are the JSON keys exactly as written, apiKey included. This table order is also the
// order of the four-value positional form.
constexpr auto kTranscribeFields = record_fields<RemoteTranscribe>(
    "struct RemoteTranscribe", Members::Required, member("enabled", &RemoteTranscribe::enabled),
    member("endpoint", &RemoteTranscribe::endpoint), member("model", &RemoteTranscribe::model),
    member("apiKey", &RemoteTranscribe::apiKey));

using TranscribeJson = JsonRecord<kTranscribeFields>;

}  // namespace

// Fills out through the table; a failed read returns its error rather than a partial record.
Result<void> read_member_value(TokenStream& ts, RemoteTranscribe& out) { return TranscribeJson::read_into(ts, out); }

// Writes the four members under their table names, in table order.
void write_member_value(JsonWriter& w, const RemoteTranscribe& v) { TranscribeJson::write(w, v); }

}  // namespace json_detail

using json_detail::TranscribeJson;

// Compact unless the caller asks for another layout.
std::string serialize_remote_transcribe(const RemoteTranscribe& r, JsonLayout layout) {
  return TranscribeJson::text(r, layout);
}

Result<RemoteTranscribe> deserialize_remote_transcribe(std::string_view text) {
  return TranscribeJson::from_text(text);
}

Result<RemoteTranscribe> deserialize_remote_transcribe_value(const nlohmann::json& value) {
  return TranscribeJson::from_value(value);
}

}  // namespace velto::store
