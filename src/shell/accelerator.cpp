/*
 * Turns an accelerator text into a Shortcut. parse_accelerator splits the text at each "+", trims
 * each part and tries it first as a modifier name, then as a key name. It collects modifier bits
 * and keeps the one key. Names are compared after ASCII lower-casing, so the tables hold only
 * lower-case names. The first bad part ends the parse with an error that quotes the whole text.
 */
#include "shell/accelerator.h"

#include <array>
#include <optional>
#include <utility>

namespace velto::shell {
namespace {

// ASCII-only lower-casing; every other byte is copied unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Hand-edited files may carry blanks around a name; they mean nothing.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Several spellings map to each modifier bit.
std::optional<uint32_t> modifier_from(std::string_view name) {
  const std::string n = lower(name);
  if (n == "control" || n == "ctrl") return kModControl;
  if (n == "alt" || n == "option") return kModAlt;
  if (n == "shift") return kModShift;
  if (n == "super" || n == "meta" || n == "command" || n == "cmd") return kModSuper;
  return std::nullopt;
}

// Steps `by` enumerators past `first`, so each run it is used on (letters, digits, function keys)
// needs consecutive Code values.
Code offset(Code first, int by) { return static_cast<Code>(static_cast<uint32_t>(first) + static_cast<uint32_t>(by)); }

// "F1" to "F24", without leading zeros.
std::optional<Code> function_key(std::string_view n) {
  // Refuses "f0", "f01" and names longer than three bytes, so F1 to F9 take two bytes and F10 to
  // F24 three.
  if (n.size() < 2 || n.size() > 3 || n[0] != 'f' || n[1] < '1' || n[1] > '9') return std::nullopt;
  int v = n[1] - '0';
  if (n.size() == 3) {
    if (n[2] < '0' || n[2] > '9') return std::nullopt;
    v = v * 10 + (n[2] - '0');
  }
  // "f25" to "f99" are refused; "f24" gives offset(F1, 23).
  if (v > 24) return std::nullopt;
  return offset(Code::F1, v - 1);
}

std::optional<Code> key_from(std::string_view name) {
  const std::string n = lower(name);
  // A single letter or digit maps by its distance from 'a' or '0': "k" gives offset(KeyA, 10).
  if (n.size() == 1) {
    const char c = n[0];
    if (c >= 'a' && c <= 'z') return offset(Code::KeyA, c - 'a');
    if (c >= '0' && c <= '9') return offset(Code::Digit0, c - '0');
  }
  // Function keys are tried before the table, which holds no "f" names.
  if (auto f = function_key(n)) return f;
  // clang-format off
  static constexpr std::array<std::pair<std::string_view, Code>, 32> names{{
      {"space", Code::Space},         {"up", Code::ArrowUp},          {"down", Code::ArrowDown},
      {"left", Code::ArrowLeft},      {"right", Code::ArrowRight},    {"arrowup", Code::ArrowUp},
      {"arrowdown", Code::ArrowDown}, {"arrowleft", Code::ArrowLeft}, {"arrowright", Code::ArrowRight},
      {"enter", Code::Enter},         {"return", Code::Enter},        {"tab", Code::Tab},
      {"-", Code::Minus},             {"minus", Code::Minus},         {"=", Code::Equal},
      {"equal", Code::Equal},         {"[", Code::BracketLeft},       {"]", Code::BracketRight},
      {"\\", Code::Backslash},        {";", Code::Semicolon},         {"'", Code::Quote},
      {",", Code::Comma},             {".", Code::Period},            {"/", Code::Slash},
      {"`", Code::Backquote},         {"comma", Code::Comma},         {"period", Code::Period},
      {"slash", Code::Slash},         {"semicolon", Code::Semicolon}, {"quote", Code::Quote},
      {"backslash", Code::Backslash}, {"backquote", Code::Backquote},
  }};
  // clang-format on
  for (const auto& [k, code] : names)
    if (n == k) return code;
  return std::nullopt;
}

}  // namespace

Result<Shortcut> parse_accelerator(std::string_view text) {
  // Built once so every error quotes the text exactly as given, blanks included.
  const std::string quoted = "\"" + std::string(text) + "\"";
  uint32_t mods = kModNone;
  std::optional<Code> key;
  size_t start = 0;
  while (true) {
    const size_t plus = text.find('+', start);
    // When no "+" remains, the part runs to the end of the text.
    const std::string_view part = trim(
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    // "+" is only ever the separator: the key that carries it is written "=".
    if (part.empty()) return err("empty part in the shortcut " + quoted);
    if (auto m = modifier_from(part)) {
      // Modifiers must come before the key, so "K+Shift" fails while "Shift+K" works.
      if (key) return err("modifier \"" + std::string(part) + "\" after the key in " + quoted);
      // A repeated modifier sets the same bit again, so "Shift+Shift+K" is accepted.
      mods |= *m;
    } else if (auto k = key_from(part)) {
      if (key) return err("more than one key in the shortcut " + quoted);
      key = *k;
    } else {
      return err("unknown key \"" + std::string(part) + "\" in the shortcut " + quoted);
    }
    // A trailing "+" leaves an empty last part, so "Alt+" fails on the empty-part check.
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // Modifiers alone, as in "Control+Shift", end here.
  if (!key) return err("no key in the shortcut " + quoted);
  return Shortcut::of(mods, *key);
}

}  // namespace velto::shell
