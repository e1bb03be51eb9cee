#include "platform/input/x11_keymap.h"

#include <algorithm>

#include <xkbcommon/xkbcommon.h>

#include "platform/input/typing_plan.h"

// Xlib last: its macros (None, Bool, Status ...) would clash with our own names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace velto::platform::input {

namespace {

// The keysym as keysym_for_char spells its character, so legacy keysyms (Thai_kokai, Greek_alpha
// ...) of a layout match the Unicode ones of a text. 0 for what is not a character to type.
uint32_t canonical_keysym(KeySym ks) {
  if (ks == XK_Return || ks == XK_Tab) return static_cast<uint32_t>(ks);
  // Function, keypad and dead keys: their characters are not what they type in every state.
  if ((ks >= 0xfe00 && ks <= 0xffff) || ks == NoSymbol) return 0;
  const uint32_t cp = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(ks));
  if (cp == 0) return 0;
  const uint32_t k = keysym_for_char(cp);
  return (k == kKeysymReturn || k == kKeysymTab) ? 0 : k;
}

// The shift level that a key type gives for these modifiers.
int level_for(const XkbKeyTypeRec* type, unsigned mods) {
  const unsigned m = mods & type->mods.mask;
  for (int i = 0; i < type->map_count; ++i) {
    const XkbKTMapEntryRec& e = type->map[i];
    if (e.active && e.mods.mask == m) return e.level;
  }
  return 0;
}

// The group a key shows for the keyboard's group, after the key's own out-of-range rule.
int effective_group(XkbDescPtr xkb, int kc, int group) {
  const int n = XkbKeyNumGroups(xkb, kc);
  if (group < n) return group;
  const unsigned info = XkbKeyGroupInfo(xkb, kc);
  switch (XkbOutOfRangeGroupAction(info)) {
    case XkbClampIntoRange: return n - 1;
    case XkbRedirectIntoRange: {
      const int g = XkbOutOfRangeGroupNumber(info);
      return g < n ? g : 0;
    }
    default: return group % n;
  }
}

// The keysyms a lent key code is given: a level without its own keysym repeats the other one,
// as a program reading the core map would otherwise take a lone keysym for a letter's lower
// case when Shift is up, and its upper case when it is down.
std::array<uint32_t, 2> as_written(std::array<uint32_t, 2> syms, size_t per_key) {
  if (per_key == 2) {
    if (syms[0] == 0) syms[0] = syms[1];
    if (syms[1] == 0) syms[1] = syms[0];
  }
  return syms;
}

}  // namespace

Result<X11Keymap> X11Keymap::read(Display* dpy, const LentCodes& ours) {
  int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  if (!XkbQueryExtension(dpy, &opcode, &event, &error, &major, &minor))
    return err("input: the X server has no XKEYBOARD extension");
  XkbDescPtr xkb = XkbGetMap(dpy, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (!xkb) return err("input: cannot read the keyboard map");
  XkbStateRec state{};
  XkbGetState(dpy, XkbUseCoreKbd, &state);
  XModifierKeymap* modmap = XGetModifierMapping(dpy);

  X11Keymap map;
  if (modmap) {
    for (int row = 0; row < 8; ++row) {
      for (int k = 0; k < modmap->max_keypermod; ++k) {
        const KeyCode kc = modmap->modifiermap[row * modmap->max_keypermod + k];
        if (kc == 0) continue;
        map.modifier_keys_.push_back(kc);
        if (row == ShiftMapIndex && !map.shift_key_) map.shift_key_ = kc;
        if (row == ControlMapIndex && !map.control_key_) map.control_key_ = kc;
      }
    }
    XFreeModifiermap(modmap);
  }
  std::sort(map.modifier_keys_.begin(), map.modifier_keys_.end());
  const auto is_modifier = [&](int kc) {
    return std::binary_search(map.modifier_keys_.begin(), map.modifier_keys_.end(), static_cast<uint8_t>(kc));
  };

  // A key code of ours still carries what we put there: the same keysyms on one group.
  const size_t per_key = map.shift_key_ ? 2 : 1;
  const auto still_ours = [&](int kc) {
    auto it = ours.find(static_cast<uint8_t>(kc));
    if (it == ours.end() || XkbKeyNumGroups(xkb, kc) != 1 || is_modifier(kc)) return false;
    if (static_cast<size_t>(XkbKeyGroupWidth(xkb, kc, 0)) != per_key) return false;
    const auto syms = as_written(it->second, per_key);
    for (size_t l = 0; l < per_key; ++l)
      if (XkbKeySymEntry(xkb, kc, static_cast<int>(l), 0) != syms[l]) return false;
    return true;
  };

  // Locks (Caps Lock, Num Lock) stay in force while we type; held modifiers are let go first.
  const unsigned locked = state.locked_mods | state.latched_mods;
  const unsigned choices[] = {0u, static_cast<unsigned>(ShiftMask)};
  for (unsigned extra : choices) {
    if (extra && !map.shift_key_) break;
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
      if (XkbKeyNumGroups(xkb, kc) == 0 || is_modifier(kc) || still_ours(kc)) continue;
      const int g = effective_group(xkb, kc, state.group);
      const XkbKeyTypeRec* type = XkbKeyKeyType(xkb, kc, g);
      const int level = level_for(type, locked | extra);
      if (level >= XkbKeyGroupWidth(xkb, kc, g)) continue;
      const uint32_t ks = canonical_keysym(XkbKeySymEntry(xkb, kc, level, g));
      // Shift must change the level, or the key is simply typed without it.
      if (ks == 0 || (extra && level == level_for(type, locked))) continue;
      map.strokes_.try_emplace(ks, KeyStroke{static_cast<uint8_t>(kc), extra != 0});
    }
  }
  for (int kc = std::max(8, static_cast<int>(xkb->min_key_code)); kc <= xkb->max_key_code; ++kc)
    if ((XkbKeyNumGroups(xkb, kc) == 0 && !is_modifier(kc)) || still_ours(kc))
      map.spare_.push_back(static_cast<uint8_t>(kc));
  map.group_ = state.group;
  map.xkb_.reset(xkb);
  return map;
}

void X11Keymap::FreeDesc::operator()(_XkbDesc* d) const { XkbFreeKeyboard(d, 0, True); }

void X11Keymap::write(Display* dpy, const LentCodes& codes) {
  XkbDescPtr xkb = xkb_.get();
  const size_t per_key = this->per_key();
  int lo = 255, hi = 0;
  for (const auto& [kc, lent] : codes) {
    const auto syms_of = as_written(lent, per_key);
    lo = std::min<int>(lo, kc);
    hi = std::max<int>(hi, kc);
    XkbSymMapRec& sym_map = xkb->map->key_sym_map[kc];
    const bool carries = syms_of[0] != 0 || (per_key == 2 && syms_of[1] != 0);
    if (carries) {
      KeySym* syms = XkbResizeKeySyms(xkb, kc, static_cast<int>(per_key));
      if (!syms) continue;
      for (size_t l = 0; l < per_key; ++l) syms[l] = syms_of[l];
      // Two levels told apart by Shift alone; Caps Lock changes neither.
      sym_map.kt_index[0] = per_key == 2 ? XkbTwoLevelIndex : XkbOneLevelIndex;
      sym_map.group_info = XkbSetNumGroups(0, 1);
      sym_map.width = static_cast<unsigned char>(per_key);
    } else {
      XkbResizeKeySyms(xkb, kc, 0);
      sym_map.kt_index[0] = XkbOneLevelIndex;
      sym_map.group_info = 0;
      sym_map.width = 0;
    }
  }
  if (lo > hi) return;
  // Keys between those go along unchanged, as read.
  XkbMapChangesRec changes{};
  changes.changed = XkbKeySymsMask;
  changes.first_key_sym = static_cast<KeyCode>(lo);
  changes.num_key_syms = static_cast<unsigned char>(hi - lo + 1);
  XkbChangeMap(dpy, xkb, &changes);
}

std::optional<uint8_t> X11Keymap::first_level_key(uint32_t keysym) const {
  XkbDescPtr xkb = xkb_.get();
  for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
    if (XkbKeyNumGroups(xkb, kc) == 0 || XkbKeyGroupWidth(xkb, kc, effective_group(xkb, kc, group_)) == 0) continue;
    if (std::binary_search(modifier_keys_.begin(), modifier_keys_.end(), static_cast<uint8_t>(kc))) continue;
    if (XkbKeySymEntry(xkb, kc, 0, effective_group(xkb, kc, group_)) == keysym) return static_cast<uint8_t>(kc);
  }
  return std::nullopt;
}

std::optional<KeyStroke> X11Keymap::find(uint32_t keysym) const {
  auto it = strokes_.find(keysym);
  if (it == strokes_.end()) return std::nullopt;
  return it->second;
}

}  // namespace velto::platform::input
