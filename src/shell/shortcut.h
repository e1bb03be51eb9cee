// A global shortcut in the facility's own form: a modifier set, a key and an identifier
// derived from the two. Two shortcuts are the same when all three are equal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velto::shell {

enum Modifier : uint32_t {
  kModNone = 0,
  kModShift = 1u << 0,
  kModControl = 1u << 1,
  kModAlt = 1u << 2,
  kModSuper = 1u << 3,
};

// Keys by their position names (as in the DOM's KeyboardEvent.code), independent of any platform.
// clang-format off
enum class Code : uint32_t {
  Unknown = 0,
  Space,
  KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
  KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
  Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
  ArrowUp, ArrowDown, ArrowLeft, ArrowRight,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
  Enter, Tab,
  Minus, Equal, BracketLeft, BracketRight, Backslash, Semicolon, Quote, Comma, Period, Slash,
  Backquote,
};
// clang-format on

struct Shortcut {
  uint32_t mods = kModNone;
  Code key = Code::Unknown;
  uint32_t id = 0;

  static constexpr uint32_t make_id(uint32_t mods, Code key) { return (mods << 16) ^ static_cast<uint32_t>(key); }
  static constexpr Shortcut of(uint32_t mods, Code key) { return {mods, key, make_id(mods, key)}; }
  static constexpr Shortcut alt_space() { return of(kModAlt, Code::Space); }

  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// What the facility reports about a shortcut.
enum class ShortcutEdge : uint8_t { Pressed = 0, Released = 1 };

}  // namespace velto::shell
