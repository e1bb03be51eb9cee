/*
 * Wraps a token source (JSON text or a parsed value) in a stream with one token of lookahead, and
 * builds on it the scalar readers and the error texts the record readers report. A reader pulls
 * one token with next() and, when its kind is wrong, names the token met and the type wanted, as
 * in "invalid type: string \"x\", expected u32". A syntax error from the source sticks: every
 * later peek and next returns it again.
 */
#include "store/json_tokens.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <utility>

#include "store/json_token_sources.h"

namespace velto::store::json_detail {

namespace {

Token make(TokenKind k) {
  Token t;
  t.kind = k;
  return t;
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
  // Fixed notation with no precision gives the shortest round-trip digits, so 0.5 stays "0.5"
  // while 1e20 prints all 21 digits plus ".0"; the buffer holds the 309 integer digits of the
  // largest double.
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
    // Every other kind, a key or closing bracket too, is named as the end of input.
    default: return "end of input";
  }
}

template <class U>
Result<U> read_unsigned(TokenStream& ts, const char* name) {
  const Token& t = ts.next();
  if (t.kind == TokenKind::Unsigned) {
    // A value above the target's range is an invalid value, not an invalid type: 4294967296 read
    // as u32 gives "invalid value: integer `4294967296`, expected u32".
    if (t.unsigned_value <= std::numeric_limits<U>::max()) return static_cast<U>(t.unsigned_value);
    return err("invalid value: " + unexpected(t) + ", expected " + name);
  }
  // A negative integer such as -1 also counts as the wrong value; a float or string falls through
  // to the wrong-type message.
  if (t.kind == TokenKind::Signed) return err("invalid value: " + unexpected(t) + ", expected " + name);
  return err(invalid_type(t, name));
}

}  // namespace

TokenStream::TokenStream(std::unique_ptr<TokenSource> source) : source_(std::move(source)) {}
TokenStream::TokenStream(TokenStream&&) noexcept = default;
TokenStream& TokenStream::operator=(TokenStream&&) noexcept = default;
TokenStream::~TokenStream() = default;

namespace {

// Yields one token and then the end: for input that fails before its first byte is read.
class OneToken : public TokenSource {
 public:
  explicit OneToken(Token t) : token_(std::move(t)) {}
  void read(Token& out) override {
    out = token_;
    // After its one token the source reports End on every later read.
    token_ = make(TokenKind::End);
  }

 private:
  Token token_;
};

}  // namespace

TokenStream TokenStream::from_text(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    // The lexer would skip a byte-order mark; the files must not start with one.
    Token t = make(TokenKind::SyntaxError);
    t.text = "expected value at line 1 column 1";
    return TokenStream(std::make_unique<OneToken>(std::move(t)));
  }
  return TokenStream(text_token_source(text));
}

TokenStream TokenStream::from_value(const nlohmann::json& value) { return TokenStream(value_token_source(value)); }

TokenStream TokenStream::from_value(const nlohmann::ordered_json& value) {
  return TokenStream(value_token_source(value));
}

// The source is asked for at most one token ahead; repeated peeks return the same one until next()
// takes it.
const Token& TokenStream::peek() {
  if (!has_ahead_) {
    source_->read(ahead_);
    has_ahead_ = true;
  }
  return ahead_;
}

Token& TokenStream::next() {
  peek();
  // A syntax error stays put, so every later read reports it too.
  if (ahead_.kind == TokenKind::SyntaxError) return ahead_;
  // Swapping leaves the returned token in taken_, which the next peek does not overwrite, so a
  // key's text stays valid until the following next().
  std::swap(taken_, ahead_);
  has_ahead_ = false;
  return taken_;
}

Result<void> TokenStream::skip_value() {
  // Counts open containers, relying on the source to pair brackets correctly: a scalar ends the
  // loop after one token, while [1,{}] rises to depth 2 and returns on the final ].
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
  // Only peeks, so a stream at its end can be checked more than once.
  if (t.kind == TokenKind::End) return ok();
  if (t.kind == TokenKind::SyntaxError) return err(t.text);
  return err("trailing characters");
}

std::string invalid_type(const Token& t, std::string_view expected) {
  // These tokens already carry their full message and position, which passes through unchanged.
  if (t.kind == TokenKind::SyntaxError || t.kind == TokenKind::OutOfRange) return t.text;
  return "invalid type: " + unexpected(t) + ", expected " + std::string(expected);
}

Result<std::string> read_string(TokenStream& ts) {
  Token& t = ts.next();
  // The text is moved out of the taken token, which is free to be emptied because the next read
  // overwrites it anyway.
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
