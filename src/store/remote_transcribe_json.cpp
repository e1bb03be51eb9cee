#include "store/remote_transcribe_json.h"

#include "store/json_readers.h"
#include "store/json_record.h"

namespace velto::store {

namespace json_detail {
namespace {

Result<void> read_transcribe_member(TokenStream& ts, RemoteTranscribe& r, size_t index) {
  switch (index) {
    case 0: { VELTO_TRY(v, read_bool(ts)); r.enabled = v; break; }
    case 1: { VELTO_TRY(v, read_string(ts)); r.endpoint = std::move(v); break; }
    case 2: { VELTO_TRY(v, read_string(ts)); r.model = std::move(v); break; }
    default: { VELTO_TRY(v, read_string(ts)); r.apiKey = std::move(v); break; }
  }
  return ok();
}

const RecordShape<RemoteTranscribe, 4> kTranscribeShape{
    "struct RemoteTranscribe", {"enabled", "endpoint", "model", "apiKey"}, false, read_transcribe_member};

}  // namespace

Result<RemoteTranscribe> read_remote_transcribe(TokenStream& ts) {
  return read_record(ts, kTranscribeShape, RemoteTranscribe{});
}

void write_remote_transcribe(JsonWriter& w, const RemoteTranscribe& r) {
  w.begin_object();
  w.key("enabled");
  w.boolean(r.enabled);
  w.key("endpoint");
  w.string(r.endpoint);
  w.key("model");
  w.string(r.model);
  w.key("apiKey");
  w.string(r.apiKey);
  w.end_object();
}

}  // namespace json_detail

std::string serialize_remote_transcribe(const RemoteTranscribe& r, JsonLayout layout) {
  json_detail::JsonWriter w(layout);
  json_detail::write_remote_transcribe(w, r);
  return w.take();
}

Result<RemoteTranscribe> deserialize_remote_transcribe(std::string_view text) {
  return json_detail::read_whole_text(text, json_detail::read_remote_transcribe);
}

Result<RemoteTranscribe> deserialize_remote_transcribe_value(const nlohmann::json& value) {
  return json_detail::read_value(value, json_detail::read_remote_transcribe);
}

}  // namespace velto::store
