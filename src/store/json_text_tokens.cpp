// JSON text as tokens, pulled one at a time. White space and the structural characters are read
// here; strings, numbers and literals by nlohmann/json's lexer, one lexer per token (a lexer kept
// over the whole text would keep every structural character it read). The grammar is followed
// in the order and with the messages of nlohmann's own parser, so the error texts match what a
// whole-text parse reports, without holding what was read.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/json_token_sources.h"

namespace velto::store::json_detail {

namespace {

using Adapter =
    decltype(nlohmann::detail::input_adapter(static_cast<const char*>(nullptr), static_cast<const char*>(nullptr)));
using Lexer = nlohmann::detail::lexer<nlohmann::json, Adapter>;
using Lex = nlohmann::detail::lexer_base<nlohmann::json>::token_type;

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

class TextSource : public TokenSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}

  void read(Token& out) override {
    out.text.clear();
    switch (state_) {
      case State::Value: return value(scan(), out);
      case State::ObjectFirst: {
        const Lex t = scan();
        if (t == Lex::end_object) return close(out, TokenKind::EndObject);
        return key(t, out);
      }
      case State::ArrayFirst: {
        const Lex t = scan();
        if (t == Lex::end_array) return close(out, TokenKind::EndArray);
        return value(t, out);
      }
      case State::Colon:
        if (scan() != Lex::name_separator) return fail(out, Lex::name_separator, "object separator");
        return value(scan(), out);
      case State::AfterValue: return after_value(out);
      case State::Complete:
        if (scan() != Lex::end_of_input) return fail(out, Lex::end_of_input, "value");
        state_ = State::Done;
        out.kind = TokenKind::End;
        return;
      case State::Done: out.kind = TokenKind::End; return;
      case State::Failed: out = error_; return;
    }
  }

 private:
  enum class State { Value, ObjectFirst, ArrayFirst, Colon, AfterValue, Complete, Done, Failed };

  // The next token. Any byte that cannot begin one is a stray character, a 0 byte too (which
  // nlohmann's lexer would take for the end of the input, leaving the rest unread).
  Lex scan() {
    stray_ = false;
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
    if (at_ >= text_.size()) {
      read_ = text_.size() + 1;  // the lexer counts the attempt to read past the end
      return last_ = Lex::end_of_input;
    }
    switch (text_[at_]) {
      case '[': last_ = Lex::begin_array; break;
      case ']': last_ = Lex::end_array; break;
      case '{': last_ = Lex::begin_object; break;
      case '}': last_ = Lex::end_object; break;
      case ':': last_ = Lex::name_separator; break;
      case ',': last_ = Lex::value_separator; break;
      case '"':
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
      case 't':
      case 'f':
      case 'n': {
        lexer_.emplace(nlohmann::detail::input_adapter(text_.data() + at_, text_.data() + text_.size()));
        last_ = lexer_->scan();
        at_ += lexer_->get_position().chars_read_total;
        read_ = at_;
        return last_;
      }
      default: last_ = Lex::parse_error; stray_ = true;
    }
    read_ = ++at_;
    return last_;
  }

  void value(Lex t, Token& out) {
    switch (t) {
      case Lex::begin_object:
        open_.push_back(false);
        state_ = State::ObjectFirst;
        out.kind = TokenKind::BeginObject;
        return;
      case Lex::begin_array:
        open_.push_back(true);
        state_ = State::ArrayFirst;
        out.kind = TokenKind::BeginArray;
        return;
      case Lex::literal_null: out.kind = TokenKind::Null; break;
      case Lex::literal_true:
      case Lex::literal_false:
        out.kind = TokenKind::Bool;
        out.boolean = t == Lex::literal_true;
        break;
      case Lex::value_unsigned:
        out.kind = TokenKind::Unsigned;
        out.unsigned_value = lexer_->get_number_unsigned();
        break;
      case Lex::value_integer:
        out.kind = TokenKind::Signed;
        out.signed_value = lexer_->get_number_integer();
        if (out.signed_value == 0) {  // only "-0" arrives here; it reads as a negative float
          out.kind = TokenKind::Float;
          out.float_value = -0.0;
        }
        break;
      case Lex::value_float:
        out.float_value = lexer_->get_number_float();
        out.kind = TokenKind::Float;
        if (!std::isfinite(out.float_value)) {
          // Grammatical, so a skipped value may hold it; only reading it as a number fails.
          out.kind = TokenKind::OutOfRange;
          out.text = message("number out of range");
        }
        break;
      case Lex::value_string:
        out.kind = TokenKind::String;
        out.text = std::move(lexer_->get_string());
        break;
      case Lex::parse_error: return fail(out, Lex::uninitialized, "value");
      default: return fail(out, Lex::literal_or_value, "value");
    }
    value_done();
  }

  void key(Lex t, Token& out) {
    if (t != Lex::value_string) return fail(out, Lex::value_string, "object key");
    out.kind = TokenKind::Key;
    out.text = std::move(lexer_->get_string());
    state_ = State::Colon;
  }

  void after_value(Token& out) {
    const Lex t = scan();
    if (open_.back()) {
      if (t == Lex::value_separator) return value(scan(), out);
      if (t == Lex::end_array) return close(out, TokenKind::EndArray);
      return fail(out, Lex::end_array, "array");
    }
    if (t == Lex::value_separator) return key(scan(), out);
    if (t == Lex::end_object) return close(out, TokenKind::EndObject);
    fail(out, Lex::end_object, "object");
  }

  void close(Token& out, TokenKind kind) {
    open_.pop_back();
    out.kind = kind;
    value_done();
  }

  void value_done() {
    if (open_.empty()) {
      state_ = State::Complete;
      complete_ = true;
    } else {
      state_ = State::AfterValue;
    }
  }

  // nlohmann's parser message for the token just read, in its words (without the bytes read).
  std::string parser_message(Lex expected, const char* context) const {
    std::string m = std::string("syntax error while parsing ") + context + " - ";
    if (last_ == Lex::parse_error) {
      m += stray_ ? "invalid literal" : lexer_->get_error_message();
    } else {
      m += std::string("unexpected ") + Lex_name(last_);
    }
    if (expected != Lex::uninitialized) m += std::string("; expected ") + Lex_name(expected);
    return m;
  }

  static const char* Lex_name(Lex t) { return nlohmann::detail::lexer_base<nlohmann::json>::token_type_name(t); }

  // The parser's message, put in the short words a user of JSON tools knows.
  std::string describe(std::string_view what) const {
    auto has = [&](std::string_view s) { return what.find(s) != std::string_view::npos; };
    if (complete_) return "trailing characters";
    if (has("missing closing quote")) return "EOF while parsing a string";
    if (has("control character")) return "control character (\\u0000-\\u001F) found while parsing a string";
    if (has("surrogate")) return "lone leading surrogate in hex escape";
    if (has("ill-formed UTF-8")) return "invalid unicode code point";
    if (has("after backslash") || has("\\u' must be followed")) return "invalid escape";
    if (has("end of input")) {
      if (open_.empty()) return "EOF while parsing a value";
      return open_.back() ? "EOF while parsing a list" : "EOF while parsing an object";
    }
    // "; expected", so that the token met ("unexpected '}'") is not taken for the one wanted.
    if (has("; expected string literal") && !open_.empty() && !open_.back()) return "key must be a string";
    if (has("; expected ':'")) return "expected `:`";
    if (has("; expected '}'")) return "expected `,` or `}`";
    if (has("; expected ']'")) return "expected `,` or `]`";
    if (has("invalid number")) return "invalid number";
    return "expected value";
  }

  // A text with the position of the last byte read.
  std::string message(std::string_view words) const {
    return std::string(words) + position_text(text_, read_ == 0 ? 0 : read_ - 1);
  }

  void fail(Token& out, Lex expected, const char* context) {
    error_.kind = TokenKind::SyntaxError;
    error_.text = message(describe(parser_message(expected, context)));
    state_ = State::Failed;
    out = error_;
  }

  std::string_view text_;
  size_t at_ = 0;               // where the next token may begin
  size_t read_ = 0;             // bytes read so far, as the lexer counts them for positions
  std::optional<Lexer> lexer_;  // of the last string, number or literal
  State state_ = State::Value;
  Lex last_ = Lex::uninitialized;
  bool stray_ = false;
  bool complete_ = false;   // the top-level value is read
  std::vector<bool> open_;  // the open containers, innermost last: true for an array
  Token error_;
};

}  // namespace

std::unique_ptr<TokenSource> text_token_source(std::string_view text) { return std::make_unique<TextSource>(text); }

}  // namespace velto::store::json_detail
