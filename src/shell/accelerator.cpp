#include "shell/accelerator.h"

#include <array>
#include <cctype>
#include <optional>
#include <utility>

namespace velto::shell {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<uint32_t> modifier_from(std::string_view name) {
  const std::string n = lower(name);
  if (n == "control" || n == "ctrl") return kModControl;
  if (n == "alt" || n == "option") return kModAlt;
  if (n == "shift") return kModShift;
  if (n == "super" || n == "meta" || n == "command" || n == "cmd") return kModSuper;
  return std::nullopt;
}

std::optional<Code> key_from(std::string_view name) {
  const std::string n = lower(name);
  if (n.size() == 1) {
    const char c = n[0];
    if (c >= 'a' && c <= 'z') return static_cast<Code>(static_cast<uint32_t>(Code::KeyA) + (c - 'a'));
    if (c >= '0' && c <= '9') return static_cast<Code>(static_cast<uint32_t>(Code::Digit0) + (c - '0'));
  }
  if (n.size() >= 2 && n[0] == 'f' && std::isdigit(static_cast<unsigned char>(n[1]))) {
    int v = 0;
    for (size_t i = 1; i < n.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(n[i]))) return std::nullopt;
      v = v * 10 + (n[i] - '0');
      if (v > 24) return std::nullopt;
    }
    if (v >= 1 && v <= 24) return static_cast<Code>(static_cast<uint32_t>(Code::F1) + (v - 1));
    return std::nullopt;
  }
  static const std::array<std::pair<const char*, Code>, 32> names{{
      {"space", Code::Space},       {"up", Code::ArrowUp},          {"down", Code::ArrowDown},
      {"left", Code::ArrowLeft},    {"right", Code::ArrowRight},    {"arrowup", Code::ArrowUp},
      {"arrowdown", Code::ArrowDown}, {"arrowleft", Code::ArrowLeft}, {"arrowright", Code::ArrowRight},
      {"enter", Code::Enter},       {"return", Code::Enter},        {"tab", Code::Tab},
      {"-", Code::Minus},           {"minus", Code::Minus},         {"=", Code::Equal},
      {"equal", Code::Equal},       {"[", Code::BracketLeft},       {"]", Code::BracketRight},
      {"\\", Code::Backslash},      {";", Code::Semicolon},         {"'", Code::Quote},
      {",", Code::Comma},           {".", Code::Period},            {"/", Code::Slash},
      {"`", Code::Backquote},       {"comma", Code::Comma},         {"period", Code::Period},
      {"slash", Code::Slash},       {"semicolon", Code::Semicolon}, {"quote", Code::Quote},
      {"backslash", Code::Backslash}, {"backquote", Code::Backquote},
  }};
  for (const auto& [k, code] : names)
    if (n == k) return code;
  return std::nullopt;
}

}  // namespace

Result<Shortcut> parse_accelerator(std::string_view text) {
  uint32_t mods = kModNone;
  std::optional<Code> key;
  size_t start = 0;
  while (true) {
    const size_t plus = text.find('+', start);
    std::string_view part = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    // A lone "+" key would read as an empty part; it is not a key we offer.
    if (part.empty()) return err("Couldn't identify \"" + std::string(text) + "\" as a valid shortcut");
    if (auto m = modifier_from(part)) {
      if (key) return err("Unexpected modifier \"" + std::string(part) + "\" after the key in \"" + std::string(text) + "\"");
      mods |= *m;
    } else if (auto k = key_from(part)) {
      if (key) return err("Multiple keys are not supported: \"" + std::string(text) + "\"");
      key = *k;
    } else {
      return err("Couldn't identify \"" + std::string(part) + "\" as a valid key");
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (!key) return err("No key in the shortcut \"" + std::string(text) + "\"");
  return Shortcut::of(mods, *key);
}

}  // namespace velto::shell
