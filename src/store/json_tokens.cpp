#include "store/json_tokens.h"

#include <charconv>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

namespace velto::store::json_detail {

namespace {

Token make(TokenKind k) {
  Token t;
  t.kind = k;
  return t;
}

// Where the byte at offset lies, as "line L column C" (both from 1); an offset at the end names
// the last byte.
std::string position_text(std::string_view text, size_t offset) {
  if (text.empty()) return " at line 1 column 0";
  if (offset >= text.size()) offset = text.size() - 1;
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Collects the parser's events. Containers are tracked only to name what an unexpected end was in.
class Collector : public nlohmann::json_sax<nlohmann::json> {
 public:
  Collector(std::string_view text, std::vector<Token>& out) : text_(text), out_(out) {}

  bool null() override { return value(make(TokenKind::Null)); }
  bool boolean(bool v) override {
    Token t = make(TokenKind::Bool);
    t.boolean = v;
    return value(std::move(t));
  }
  bool number_integer(number_integer_t v) override {
    Token t = make(TokenKind::Signed);
    t.signed_value = v;
    if (v == 0) {  // only "-0" arrives here; it reads as a negative float
      t.kind = TokenKind::Float;
      t.float_value = -0.0;
    }
    return value(std::move(t));
  }
  bool number_unsigned(number_unsigned_t v) override {
    Token t = make(TokenKind::Unsigned);
    t.unsigned_value = v;
    return value(std::move(t));
  }
  bool number_float(number_float_t v, const string_t&) override {
    Token t = make(TokenKind::Float);
    t.float_value = v;
    return value(std::move(t));
  }
  bool string(string_t& v) override {
    Token t = make(TokenKind::String);
    t.text = std::move(v);
    return value(std::move(t));
  }
  bool binary(binary_t&) override { return value(make(TokenKind::Other)); }
  bool start_object(std::size_t) override {
    out_.push_back(make(TokenKind::BeginObject));
    open_.push_back('{');
    return true;
  }
  bool key(string_t& v) override {
    Token t = make(TokenKind::Key);
    t.text = std::move(v);
    out_.push_back(std::move(t));
    return true;
  }
  bool end_object() override { return close(TokenKind::EndObject); }
  bool start_array(std::size_t) override {
    out_.push_back(make(TokenKind::BeginArray));
    open_.push_back('[');
    return true;
  }
  bool end_array() override { return close(TokenKind::EndArray); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    Token t = make(TokenKind::SyntaxError);
    t.text = describe(ex.what()) + position_text(text_, position == 0 ? 0 : position - 1);
    out_.push_back(std::move(t));
    return false;
  }

 private:
  bool value(Token t) {
    out_.push_back(std::move(t));
    if (open_.empty()) complete_ = true;
    return true;
  }
  bool close(TokenKind k) {
    out_.push_back(make(k));
    open_.pop_back();
    if (open_.empty()) complete_ = true;
    return true;
  }

  // The parser's message, put in the short words a user of JSON tools knows.
  std::string describe(std::string_view what) const {
    auto has = [&](std::string_view s) { return what.find(s) != std::string_view::npos; };
    if (complete_) return "trailing characters";
    if (has("number overflow")) return "number out of range";
    if (has("missing closing quote")) return "EOF while parsing a string";
    if (has("control character")) return "control character (\\u0000-\\u001F) found while parsing a string";
    if (has("surrogate")) return "lone leading surrogate in hex escape";
    if (has("ill-formed UTF-8")) return "invalid unicode code point";
    if (has("after backslash") || has("\\u' must be followed")) return "invalid escape";
    if (has("end of input")) {
      if (open_.empty()) return "EOF while parsing a value";
      return open_.back() == '{' ? "EOF while parsing an object" : "EOF while parsing a list";
    }
    if (has("expected string literal") && !open_.empty() && open_.back() == '{') return "key must be a string";
    if (has("expected ':'")) return "expected `:`";
    if (has("expected ',' or '}'") || has("expected '}'")) return "expected `,` or `}`";
    if (has("expected ',' or ']'") || has("expected ']'")) return "expected `,` or `]`";
    if (has("invalid number")) return "invalid number";
    return "expected value";
  }

  std::string_view text_;
  std::vector<Token>& out_;
  std::string open_;
  bool complete_ = false;
};

template <class J>
void walk(const J& root, std::vector<Token>& out) {
  struct Frame {
    const J* node;
    typename J::const_iterator it;
  };
  std::vector<Frame> stack;
  auto emit_value = [&](const J& v) {
    switch (v.type()) {
      case nlohmann::detail::value_t::object:
        out.push_back(make(TokenKind::BeginObject));
        stack.push_back({&v, v.cbegin()});
        return;
      case nlohmann::detail::value_t::array:
        out.push_back(make(TokenKind::BeginArray));
        stack.push_back({&v, v.cbegin()});
        return;
      case nlohmann::detail::value_t::string: {
        Token t = make(TokenKind::String);
        t.text = v.template get_ref<const typename J::string_t&>();
        out.push_back(std::move(t));
        return;
      }
      case nlohmann::detail::value_t::boolean: {
        Token t = make(TokenKind::Bool);
        t.boolean = v.template get<bool>();
        out.push_back(std::move(t));
        return;
      }
      case nlohmann::detail::value_t::number_unsigned: {
        Token t = make(TokenKind::Unsigned);
        t.unsigned_value = v.template get<uint64_t>();
        out.push_back(std::move(t));
        return;
      }
      case nlohmann::detail::value_t::number_integer: {
        // A value built in code holds non-negative numbers as signed ones too.
        const int64_t n = v.template get<int64_t>();
        Token t = make(n >= 0 ? TokenKind::Unsigned : TokenKind::Signed);
        t.signed_value = n;
        t.unsigned_value = n >= 0 ? static_cast<uint64_t>(n) : 0;
        out.push_back(std::move(t));
        return;
      }
      case nlohmann::detail::value_t::number_float: {
        Token t = make(TokenKind::Float);
        t.float_value = v.template get<double>();
        out.push_back(std::move(t));
        return;
      }
      case nlohmann::detail::value_t::binary:
        out.push_back(make(TokenKind::Other));
        return;
      case nlohmann::detail::value_t::null:
      case nlohmann::detail::value_t::discarded:
        out.push_back(make(TokenKind::Null));
        return;
    }
  };
  emit_value(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.it == f.node->cend()) {
      out.push_back(make(f.node->is_object() ? TokenKind::EndObject : TokenKind::EndArray));
      stack.pop_back();
      continue;
    }
    auto it = f.it++;
    if (f.node->is_object()) {
      Token k = make(TokenKind::Key);
      k.text = it.key();
      out.push_back(std::move(k));
    }
    emit_value(*it);  // may grow the stack; f is not used after this
  }
}

// Strings inside error messages: quoted, with quotes, backslashes and controls escaped.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// Shortest text that reads back to the same double, with a decimal point, never an exponent.
std::string float_text(double d) {
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  std::string s = res.ec == std::errc() ? std::string(buf, res.ptr) : std::to_string(d);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::string unexpected(const Token& t) {
  switch (t.kind) {
    case TokenKind::Null: return "null";
    case TokenKind::Bool: return t.boolean ? "boolean `true`" : "boolean `false`";
    case TokenKind::Unsigned: return "integer `" + std::to_string(t.unsigned_value) + "`";
    case TokenKind::Signed: return "integer `" + std::to_string(t.signed_value) + "`";
    case TokenKind::Float: return "floating point `" + float_text(t.float_value) + "`";
    case TokenKind::String: return "string " + debug_quoted(t.text);
    case TokenKind::BeginObject: return "map";
    case TokenKind::BeginArray: return "sequence";
    case TokenKind::Other: return "byte array";
    default: return "end of input";
  }
}

template <class U>
Result<U> read_unsigned(TokenStream& ts, const char* name) {
  const Token& t = ts.next();
  if (t.kind == TokenKind::Unsigned) {
    if (t.unsigned_value <= std::numeric_limits<U>::max()) return static_cast<U>(t.unsigned_value);
    return err("invalid value: " + unexpected(t) + ", expected " + name);
  }
  if (t.kind == TokenKind::Signed) return err("invalid value: " + unexpected(t) + ", expected " + name);
  return err(invalid_type(t, name));
}

}  // namespace

TokenStream TokenStream::from_text(std::string_view text) {
  TokenStream ts;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    // The parser would skip a byte-order mark; the files must not start with one.
    Token t = make(TokenKind::SyntaxError);
    t.text = "expected value at line 1 column 1";
    ts.tokens_.push_back(std::move(t));
    return ts;
  }
  ts.tokens_.reserve(text.size() / 16 + 4);
  Collector c(text, ts.tokens_);
  try {
    nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &c, nlohmann::json::input_format_t::json, true,
                              false);
  } catch (const std::exception& e) {
    Token t = make(TokenKind::SyntaxError);
    t.text = e.what();
    ts.tokens_.push_back(std::move(t));
  }
  return ts;
}

TokenStream TokenStream::from_value(const nlohmann::json& value) {
  TokenStream ts;
  walk(value, ts.tokens_);
  return ts;
}

TokenStream TokenStream::from_value(const nlohmann::ordered_json& value) {
  TokenStream ts;
  walk(value, ts.tokens_);
  return ts;
}

const Token& TokenStream::peek() const {
  static const Token end = make(TokenKind::End);
  return pos_ < tokens_.size() ? tokens_[pos_] : end;
}

Token& TokenStream::next() {
  thread_local Token end;
  if (pos_ >= tokens_.size()) {
    end = make(TokenKind::End);
    return end;
  }
  Token& t = tokens_[pos_];
  // A syntax error stays put, so every later read reports it too.
  if (t.kind != TokenKind::SyntaxError) ++pos_;
  return t;
}

Result<void> TokenStream::skip_value() {
  size_t depth = 0;
  do {
    const Token& t = next();
    switch (t.kind) {
      case TokenKind::SyntaxError: return err(t.text);
      case TokenKind::End: return err("EOF while parsing a value");
      case TokenKind::BeginObject:
      case TokenKind::BeginArray: ++depth; break;
      case TokenKind::EndObject:
      case TokenKind::EndArray: --depth; break;
      default: break;
    }
  } while (depth > 0);
  return ok();
}

Result<void> TokenStream::expect_end() {
  const Token& t = peek();
  if (t.kind == TokenKind::End) return ok();
  if (t.kind == TokenKind::SyntaxError) return err(t.text);
  return err("trailing characters");
}

std::string invalid_type(const Token& t, std::string_view expected) {
  if (t.kind == TokenKind::SyntaxError) return t.text;
  return "invalid type: " + unexpected(t) + ", expected " + std::string(expected);
}

Result<std::string> read_string(TokenStream& ts) {
  Token& t = ts.next();
  if (t.kind == TokenKind::String) return std::move(t.text);
  return err(invalid_type(t, "a string"));
}

Result<bool> read_bool(TokenStream& ts) {
  const Token& t = ts.next();
  if (t.kind == TokenKind::Bool) return t.boolean;
  return err(invalid_type(t, "a boolean"));
}

Result<uint32_t> read_u32(TokenStream& ts) { return read_unsigned<uint32_t>(ts, "u32"); }
Result<uint64_t> read_u64(TokenStream& ts) { return read_unsigned<uint64_t>(ts, "u64"); }

}  // namespace velto::store::json_detail
