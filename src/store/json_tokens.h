// The token stream the strict record readers walk. It reads either JSON text (lexed by
// nlohmann/json's lexer) or an already parsed JSON value, so both readers share one set of rules
// and one set of error texts.
//
// Tokens are produced one at a time as the readers ask for them: what a reader skips is never
// held, so memory grows with the nesting of the input (one bit per open container), not with its
// size.
//
// A syntax error in the text does not throw: it becomes the stream's last token, so a reader that
// meets a data error earlier in the text reports that one first, as a one-pass reader would.
//
// Internal to the store.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"

namespace velto::store::json_detail {

enum class TokenKind : uint8_t {
  Null,
  Bool,
  Unsigned,    // plain digits that fit 64 bits
  Signed,      // negative integers
  Float,       // fraction, exponent, or too large for 64 bits
  OutOfRange,  // a number too large even for a double; text holds the error read as a value
  String,
  Key,
  BeginObject,
  EndObject,
  BeginArray,
  EndArray,
  Other,        // a value JSON text cannot hold (binary data in a parsed value)
  SyntaxError,  // text holds the complete error message
  End,
};

struct Token {
  TokenKind kind = TokenKind::End;
  bool boolean = false;
  uint64_t unsigned_value = 0;
  int64_t signed_value = 0;
  double float_value = 0;
  std::string text;  // string value, key, or error message
};

// Where tokens come from: the text lexer or the walk of a parsed value.
class TokenSource {
 public:
  virtual ~TokenSource() = default;
  // Fills the next token; End once the input is used up, for ever after.
  virtual void read(Token& out) = 0;
};

class TokenStream {
 public:
  // The text must outlive the stream. White space is space, tab, line feed and carriage return;
  // a byte-order mark fails, and so does a 0 byte anywhere.
  static TokenStream from_text(std::string_view text);
  // The value must outlive the stream.
  static TokenStream from_value(const nlohmann::json& value);
  static TokenStream from_value(const nlohmann::ordered_json& value);

  TokenStream(TokenStream&&) noexcept;
  TokenStream& operator=(TokenStream&&) noexcept;
  ~TokenStream();

  // The token next() will give; valid until that call.
  const Token& peek();
  // The token is consumed; its text may be moved out. Valid until the next call of next().
  Token& next();
  // Skips one whole value, however deep; fails only on a syntax error inside it.
  Result<void> skip_value();
  // After the top-level value: nothing but white space may follow.
  Result<void> expect_end();

 private:
  explicit TokenStream(std::unique_ptr<TokenSource> source);

  std::unique_ptr<TokenSource> source_;
  Token ahead_;
  bool has_ahead_ = false;
  Token taken_;
};

// "invalid type: string \"x\", expected a boolean" and its kin; a syntax error token yields its own text.
std::string invalid_type(const Token& t, std::string_view expected);

// Primitive readers: consume one value of the named type or fail with the reader's type error.
Result<std::string> read_string(TokenStream& ts);
Result<bool> read_bool(TokenStream& ts);
Result<uint32_t> read_u32(TokenStream& ts);
Result<uint64_t> read_u64(TokenStream& ts);

}  // namespace velto::store::json_detail
