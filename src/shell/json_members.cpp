/*
 * Splits one JSON object text into its members, each key decoded and each value kept as a view of
 * its original text. The whole text is first checked with nlohmann::json::accept, so Scanner only
 * has to locate spans. Strings skip escaped bytes, objects and arrays are matched by depth, and
 * other values run to the next delimiter. Duplicate keys stay in order as separate members.
 */
#include "shell/json_members.h"

#include <nlohmann/json.hpp>

namespace velto::shell {

namespace {

class Scanner {
 public:
  explicit Scanner(std::string_view text) : t_(text) {}

  void skip_space() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r')) ++p_;
  }
  bool at_end() const { return p_ >= t_.size(); }
  bool take(char c) {
    if (p_ < t_.size() && t_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  size_t pos() const { return p_; }

  // A string token, quotes included.
  Result<std::string_view> string_token() {
    const size_t start = p_;
    if (!take('"')) return err("expected a string at byte " + std::to_string(p_));
    while (p_ < t_.size()) {
      const char c = t_[p_++];
      // A backslash skips the next byte, so an escaped quote (\") does not end the string.
      if (c == '\\') {
        if (p_ >= t_.size()) break;
        ++p_;
      } else if (c == '"') {
        return t_.substr(start, p_ - start);
      }
    }
    return err("unterminated string");
  }

  // One value, however deep; its text is checked afterwards by the JSON parser.
  Result<std::string_view> value_token() {
    const size_t start = p_;
    if (p_ >= t_.size()) return err("expected a value at the end");
    const char c = t_[p_];
    if (c == '"') return string_token();
    if (c == '{' || c == '[') {
      // One counter serves both bracket kinds; the earlier accept check ensures they pair up.
      int depth = 0;
      while (p_ < t_.size()) {
        const char d = t_[p_];
        // Strings are skipped whole, so a bracket inside one, as in "a}", leaves depth unchanged.
        if (d == '"') {
          VELTO_TRY_VOID(string_token());
          continue;
        }
        ++p_;
        if (d == '{' || d == '[') ++depth;
        if (d == '}' || d == ']') {
          if (--depth == 0) return t_.substr(start, p_ - start);
        }
      }
      return err("unterminated value");
    }
    // A number or literal such as 12 or true ends at a comma, closing bracket or white space.
    while (p_ < t_.size() && t_[p_] != ',' && t_[p_] != '}' && t_[p_] != ']' && t_[p_] != ' ' && t_[p_] != '\t' &&
           t_[p_] != '\n' && t_[p_] != '\r')
      ++p_;
    if (p_ == start) return err("expected a value at byte " + std::to_string(p_));
    return t_.substr(start, p_ - start);
  }

 private:
  std::string_view t_;
  size_t p_ = 0;
};

}  // namespace

Result<std::vector<JsonMember>> json_object_members(std::string_view text) {
  // The whole text must be JSON; the scan below then only has to find the spans.
  if (!nlohmann::json::accept(text)) return err("not JSON");
  Scanner s(text);
  s.skip_space();
  if (!s.take('{')) return err("not an object");
  std::vector<JsonMember> members;
  s.skip_space();
  // An empty object {} yields no members.
  if (s.take('}')) return members;
  for (;;) {
    s.skip_space();
    VELTO_TRY(key_text, s.string_token());
    s.skip_space();
    if (!s.take(':')) return err("expected ':' at byte " + std::to_string(s.pos()));
    s.skip_space();
    VELTO_TRY(value, s.value_token());
    // Parsing the quoted token decodes its escapes into the key.
    auto key = nlohmann::json::parse(key_text, nullptr, false);
    if (!key.is_string()) return err("a key that is not a string");
    // The value views the caller's text and lives only as long as it does.
    members.push_back({key.get<std::string>(), value});
    s.skip_space();
    if (s.take(',')) continue;
    if (s.take('}')) return members;
    return err("expected ',' or '}' at byte " + std::to_string(s.pos()));
  }
}

}  // namespace velto::shell
