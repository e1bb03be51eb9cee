// What the keyboard map of an X display offers for typing: which key code and shift level type
// each character in the current group, which key codes carry no symbols (free to borrow), and
// where the modifier keys are.
//
//   auto map = X11Keymap::read(dpy);
//   if (auto stroke = map->find(0x1000e01)) ...   // the key for U+0E01, if the layout has one
//
// Read once; it describes the map as it was then. write() changes the server's map, every key
// code in one request, so other clients reload their map once per chunk, not once per key.
// Key codes this process lent (and that still carry what it put there) count as spare, and
// find() does not offer them: whoever lent them decides when a symbol may change.
// Thread-safety: const members are pure.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/result.h"

typedef struct _XDisplay Display;
struct _XkbDesc;

namespace velto::platform::input {

// What each key code this process lent carries: the keysym without Shift, then with it (0: none).
using LentCodes = std::map<uint8_t, std::array<uint32_t, 2>>;

struct KeyStroke {
  uint8_t keycode = 0;
  bool shift = false;  // Shift must be held (given the locks now in force)
};

class X11Keymap {
 public:
  // Reads the map through the XKEYBOARD extension; an error text when the server has none.
  static Result<X11Keymap> read(Display* dpy, const LentCodes& ours = {});

  // The key that types this keysym (as keysym_for_char spells it) with at most Shift held.
  std::optional<KeyStroke> find(uint32_t keysym) const;
  // The lowest key code, outside the modifier map, whose first level in the keyboard's group is
  // this keysym: the keyboard's own key for it, ahead of any key code another program lent.
  std::optional<uint8_t> first_level_key(uint32_t keysym) const;
  // Key codes without any symbol and outside the modifier map, and those of ours that still
  // carry what we lent them, ascending.
  const std::vector<uint8_t>& spare() const { return spare_; }
  // Every key code of the modifier map (Shift, Lock, Control, Mod1 ... Mod5).
  const std::vector<uint8_t>& modifier_keys() const { return modifier_keys_; }
  uint8_t shift_key() const { return shift_key_; }      // 0 when the map has none
  uint8_t control_key() const { return control_key_; }  // 0 when the map has none

  // How many keysyms a spare key code can carry: two (the second with Shift) when the map has a
  // Shift key, else one.
  size_t per_key() const { return shift_key_ ? 2 : 1; }
  // How many keysyms the spare key codes can carry at once.
  size_t lendable() const { return spare_.size() * per_key(); }
  // Puts these keysyms on spare key codes ({0, 0} gives a key code its empty mapping back), all
  // in one request. The request is sent, not synced.
  void write(Display* dpy, const LentCodes& codes);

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
