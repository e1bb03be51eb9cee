#include "store/entry_json.h"

#include "store/json_readers.h"
#include "store/json_record.h"

namespace velto::store {

namespace json_detail {
namespace {

Result<void> read_entry_member(TokenStream& ts, Entry& e, size_t index) {
  switch (index) {
    case 0: { VELTO_TRY(v, read_string(ts)); e.text = std::move(v); break; }
    case 1: { VELTO_TRY(v, read_u64(ts)); e.words = v; break; }
    case 2: { VELTO_TRY(v, read_string(ts)); e.source = std::move(v); break; }
    case 3: { VELTO_TRY(v, read_u32(ts)); e.wpm = v; break; }
    case 4: { VELTO_TRY(v, read_string(ts)); e.duration = std::move(v); break; }
    default: { VELTO_TRY(v, read_u64(ts)); e.created_at = v; break; }
  }
  return ok();
}

const RecordShape<Entry, 6> kEntryShape{
    "struct Entry", {"text", "words", "source", "wpm", "duration", "created_at"}, false, read_entry_member};

Result<Entry> read_entry(TokenStream& ts) { return read_record(ts, kEntryShape, Entry{}); }

Result<std::vector<Entry>> read_history(TokenStream& ts) {
  const Token& first = ts.next();
  if (first.kind != TokenKind::BeginArray) return err(invalid_type(first, "a sequence"));
  std::vector<Entry> out;
  while (ts.peek().kind != TokenKind::EndArray) {
    if (ts.peek().kind == TokenKind::SyntaxError) return err(ts.peek().text);
    VELTO_TRY(e, read_entry(ts));
    out.push_back(std::move(e));
  }
  ts.next();
  return out;
}

void write_entry(JsonWriter& w, const Entry& e) {
  w.begin_object();
  w.key("text");
  w.string(e.text);
  w.key("words");
  w.number(e.words);
  w.key("source");
  w.string(e.source);
  w.key("wpm");
  w.number(e.wpm);
  w.key("duration");
  w.string(e.duration);
  w.key("created_at");
  w.number(e.created_at);
  w.end_object();
}

}  // namespace
}  // namespace json_detail

const char* expecting_entry() { return json_detail::kEntryShape.name; }

std::string serialize_entry(const Entry& e) {
  json_detail::JsonWriter w(JsonLayout::Compact);
  json_detail::write_entry(w, e);
  return w.take();
}

Result<Entry> deserialize_entry(std::string_view text) {
  return json_detail::read_whole_text(text, json_detail::read_entry);
}

std::string serialize_history(const std::vector<Entry>& entries) {
  json_detail::JsonWriter w(JsonLayout::Compact);
  w.begin_array();
  for (const auto& e : entries) json_detail::write_entry(w, e);
  w.end_array();
  return w.take();
}

Result<std::vector<Entry>> deserialize_history(std::string_view text) {
  return json_detail::read_whole_text(text, json_detail::read_history);
}

}  // namespace velto::store
