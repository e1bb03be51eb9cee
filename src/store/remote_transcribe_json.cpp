#include "store/remote_transcribe_json.h"

#include "store/json_readers.h"
#include "store/json_record.h"

namespace velto::store {

namespace json_detail {
namespace {

constexpr auto kTranscribeFields = record_fields<RemoteTranscribe>("struct RemoteTranscribe",
    Members::Required, member("enabled", &RemoteTranscribe::enabled),
    member("endpoint", &RemoteTranscribe::endpoint), member("model", &RemoteTranscribe::model),
    member("apiKey", &RemoteTranscribe::apiKey));

}  // namespace

Result<RemoteTranscribe> read_remote_transcribe(TokenStream& ts) {
  return read_record(ts, kTranscribeFields, RemoteTranscribe{});
}

void write_remote_transcribe(JsonWriter& w, const RemoteTranscribe& r) { write_record(w, kTranscribeFields, r); }

Result<void> read_member_value(TokenStream& ts, RemoteTranscribe& out) { return assign_read(read_remote_transcribe(ts), out); }

void write_member_value(JsonWriter& w, const RemoteTranscribe& v) { write_remote_transcribe(w, v); }

}  // namespace json_detail

std::string serialize_remote_transcribe(const RemoteTranscribe& r, JsonLayout layout) {
  return json_detail::write_whole_text(r, layout);
}

Result<RemoteTranscribe> deserialize_remote_transcribe(std::string_view text) {
  return json_detail::read_whole_text(text, json_detail::read_remote_transcribe);
}

Result<RemoteTranscribe> deserialize_remote_transcribe_value(const nlohmann::json& value) {
  return json_detail::read_value(value, json_detail::read_remote_transcribe);
}

}  // namespace velto::store
