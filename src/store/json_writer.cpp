#include "store/json_writer.h"

#include <nlohmann/json.hpp>

namespace velto::store::json_detail {

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_members_.empty()) return;
  if (has_members_.back()) out_ += ',';
  has_members_.back() = true;
  if (pretty_) {
    out_ += '\n';
    out_.append(2 * has_members_.size(), ' ');
  }
}

void JsonWriter::open(char bracket) {
  before_value();
  out_ += bracket;
  has_members_.push_back(false);
}

void JsonWriter::close(char bracket) {
  const bool had = has_members_.back();
  has_members_.pop_back();
  if (pretty_ && had) {
    out_ += '\n';
    out_.append(2 * has_members_.size(), ' ');
  }
  out_ += bracket;
}

void JsonWriter::key(std::string_view k) {
  before_value();
  escaped(k);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::string(std::string_view s) {
  before_value();
  escaped(s);
}

void JsonWriter::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void JsonWriter::number(uint64_t n) {
  before_value();
  out_ += std::to_string(n);
}

// The quoted, escaped text. nlohmann's serializer does the escaping: non-ASCII and U+007F as
// themselves, \b \t \n \f \r, other controls as \u00xx in lower case, "/" unescaped; bytes that are
// not UTF-8 become U+FFFD, so the text always reads back. Plain ASCII needs none of it and is
// copied as it stands, which is most of every file.
void JsonWriter::escaped(std::string_view s) {
  bool plain = true;
  for (unsigned char c : s)
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') {
      plain = false;
      break;
    }
  if (plain) {
    out_ += '"';
    out_ += s;
    out_ += '"';
    return;
  }
  serializer_.dump(nlohmann::json(std::string(s)), false, false, 0);
}

JsonWriter::JsonWriter(JsonLayout layout)
    : pretty_(layout == JsonLayout::Pretty),
      serializer_(nlohmann::detail::output_adapter<char>(out_), ' ', nlohmann::json::error_handler_t::replace) {}

JsonWriter::~JsonWriter() = default;

}  // namespace velto::store::json_detail
