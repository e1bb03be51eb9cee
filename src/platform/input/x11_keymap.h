// What the keyboard map of an X display offers for typing: which key code and shift level type
// each character in the current group, which key codes carry no symbols (free to borrow), and
// where the modifier keys are.
//
//   auto map = X11Keymap::read(dpy);
//   if (auto stroke = map->find(0x1000e01)) ...   // the key for U+0E01, if the layout has one
//
// Read once; it describes the map as it was then. lend() changes the server's map, every key
// code in one request, so other clients reload their map once per chunk, not once per key.
// Thread-safety: const members are pure.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/result.h"

typedef struct _XDisplay Display;
struct _XkbDesc;

namespace velto::platform::input {

struct KeyStroke {
  uint8_t keycode = 0;
  bool shift = false;  // Shift must be held (given the locks now in force)
};

class X11Keymap {
 public:
  // Reads the map through the XKEYBOARD extension; an error text when the server has none.
  static Result<X11Keymap> read(Display* dpy);

  // The key that types this keysym (as keysym_for_char spells it) with at most Shift held.
  std::optional<KeyStroke> find(uint32_t keysym) const;
  // The lowest key code, outside the modifier map, whose first level in the keyboard's group is
  // this keysym: the keyboard's own key for it, ahead of any key code another program lent.
  std::optional<uint8_t> first_level_key(uint32_t keysym) const;
  // Key codes without any symbol and outside the modifier map, ascending.
  const std::vector<uint8_t>& spare() const { return spare_; }
  // Every key code of the modifier map (Shift, Lock, Control, Mod1 ... Mod5).
  const std::vector<uint8_t>& modifier_keys() const { return modifier_keys_; }
  uint8_t shift_key() const { return shift_key_; }      // 0 when the map has none
  uint8_t control_key() const { return control_key_; }  // 0 when the map has none

  // How many keysyms the spare key codes can carry at once: two each (the second with Shift)
  // when the map has a Shift key, else one.
  size_t lendable() const { return spare_.size() * (shift_key_ ? 2 : 1); }
  // The key for the i-th lent keysym.
  KeyStroke lent_stroke(size_t i) const;
  // Lends the spare key codes to keysyms (slot i as lent_stroke(i) types it), and takes every
  // symbol off the slots from keysyms.size() up to clear_to. The request is sent, not synced.
  void lend(Display* dpy, const std::vector<uint32_t>& keysyms, size_t clear_to);

 private:
  struct FreeDesc {
    void operator()(_XkbDesc* d) const;
  };
  std::unique_ptr<_XkbDesc, FreeDesc> xkb_;
  std::unordered_map<uint32_t, KeyStroke> strokes_;
  std::vector<uint8_t> spare_;
  std::vector<uint8_t> modifier_keys_;
  uint8_t shift_key_ = 0;
  uint8_t control_key_ = 0;
  int group_ = 0;  // the keyboard's group when read
};

}  // namespace velto::platform::input
