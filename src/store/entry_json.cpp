/*
 * Binds Entry to the shared JSON record code with all six members required, and builds the history
 * list on top of it. serialize_history writes every entry into one compact array through a single
 * writer. deserialize_history runs read_history over a token stream through read_whole_text. One
 * bad element fails the whole list, and no partial list is returned.
 */
#include "store/entry_json.h"

#include "store/json_record.h"

namespace velto::store {

namespace json_detail {
namespace {

constexpr auto kEntryFields = record_fields<Entry>("struct Entry", Members::Required, member("text", &Entry::text),
                                                   member("words", &Entry::words), member("source", &Entry::source),
                                                   member("wpm", &Entry::wpm), member("duration", &Entry::duration),
                                                   member("created_at", &Entry::created_at));

using EntryJson = JsonRecord<kEntryFields>;

// Expects an opening bracket, then reads entries until the closing bracket. A non-array gets an
// invalid_type error that names "a sequence".
Result<std::vector<Entry>> read_history(TokenStream& ts) {
  const Token& first = ts.next();
  if (first.kind != TokenKind::BeginArray) return err(invalid_type(first, "a sequence"));
  std::vector<Entry> out;
  while (ts.peek().kind != TokenKind::EndArray) {
    // Checking for a syntax error first passes the tokenizer's own message through, rather than
    // leaving EntryJson::read to report that token.
    if (ts.peek().kind == TokenKind::SyntaxError) return err(ts.peek().text);
    VELTO_TRY(e, EntryJson::read(ts));
    out.push_back(std::move(e));
  }
  // Consumes the closing bracket so that the caller sees whatever follows the array.
  ts.next();
  return out;
}

}  // namespace
}  // namespace json_detail

using json_detail::EntryJson;

// The record's name "struct Entry" also serves as the expected-thing text in error messages.
const char* expecting_entry() { return json_detail::kEntryFields.name; }

std::string serialize_entry(const Entry& e) { return EntryJson::text(e, JsonLayout::Compact); }

Result<Entry> deserialize_entry(std::string_view text) { return EntryJson::from_text(text); }

std::string serialize_history(const std::vector<Entry>& entries) {
  json_detail::JsonWriter w(JsonLayout::Compact);
  w.begin_array();
  for (const auto& e : entries) EntryJson::write(w, e);
  w.end_array();
  return w.take();
}

Result<std::vector<Entry>> deserialize_history(std::string_view text) {
  return json_detail::read_whole_text(text, json_detail::read_history);
}

}  // namespace velto::store
