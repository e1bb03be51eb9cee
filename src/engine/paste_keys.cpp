/*
 * Chooses the keys that paste into the focused window from its WM_CLASS. Each part of the class is
 * lowered and matched exactly against a fixed table, the class part before the name part. A hit
 * gives either Ctrl+Shift+V, or Shift+Insert with PRIMARY; no hit gives Ctrl+V.
 */
#include "engine/paste_keys.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace velto::engine {

namespace {

using platform::input::Key;

// ShiftInsertPrimary is the only way that also tells the caller to put the text in PRIMARY.
enum class Way { ControlShiftV, ShiftInsertPrimary };

struct Terminal {
  std::string_view name;  // as WM_CLASS spells one of its parts, lower case
  Way way;
};

// Each emulator's own paste keys as it comes. xterm and rxvt-unicode bind Shift+Insert to the
// PRIMARY selection and nothing to the clipboard; the others paste the clipboard with
// Ctrl+Shift+V.
// clang-format off
constexpr std::array kTerminals{
    Terminal{"xterm", Way::ShiftInsertPrimary},          Terminal{"uxterm", Way::ShiftInsertPrimary},
    Terminal{"urxvt", Way::ShiftInsertPrimary},          Terminal{"rxvt", Way::ShiftInsertPrimary},
    Terminal{"urxvt-unicode", Way::ShiftInsertPrimary},  Terminal{"gnome-terminal", Way::ControlShiftV},
    Terminal{"gnome-terminal-server", Way::ControlShiftV}, Terminal{"xfce4-terminal", Way::ControlShiftV},
    Terminal{"mate-terminal", Way::ControlShiftV},       Terminal{"tilix", Way::ControlShiftV},
    Terminal{"terminator", Way::ControlShiftV},          Terminal{"konsole", Way::ControlShiftV},
    Terminal{"alacritty", Way::ControlShiftV},           Terminal{"kitty", Way::ControlShiftV},
    Terminal{"lxterminal", Way::ControlShiftV},          Terminal{"qterminal", Way::ControlShiftV},
    Terminal{"sakura", Way::ControlShiftV},              Terminal{"terminology", Way::ControlShiftV},
    Terminal{"st", Way::ControlShiftV},                  Terminal{"st-256color", Way::ControlShiftV},
    Terminal{"foot", Way::ControlShiftV},                Terminal{"footclient", Way::ControlShiftV},
    Terminal{"org.wezfurlong.wezterm", Way::ControlShiftV}, Terminal{"wezterm", Way::ControlShiftV},
    Terminal{"guake", Way::ControlShiftV},               Terminal{"tilda", Way::ControlShiftV},
    Terminal{"terminix", Way::ControlShiftV},            Terminal{"cool-retro-term", Way::ControlShiftV},
    Terminal{"roxterm", Way::ControlShiftV},             Terminal{"kgx", Way::ControlShiftV},
    Terminal{"org.gnome.console", Way::ControlShiftV},   Terminal{"ptyxis", Way::ControlShiftV},
    Terminal{"deepin-terminal", Way::ControlShiftV},     Terminal{"yakuake", Way::ControlShiftV},
};
// clang-format on

std::string lower(std::string_view s) {
  std::string out(s);
  // Each byte goes to std::tolower as unsigned char, since a negative char value passed to it is
  // undefined behaviour.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// This is equality after lowering, not a prefix test: "XTerm" finds xterm, "xterm-256color" finds
// nothing, and an empty part never matches, because no name in the table is empty.
const Terminal* find_terminal(std::string_view part) {
  const std::string l = lower(part);
  for (const Terminal& t : kTerminals)
    if (t.name == l) return &t;
  return nullptr;
}

}  // namespace

PasteKeys paste_keys_for(const platform::input::WindowClass& window) {
  // The name part is tried only when the class part finds nothing. For example, class
  // "Gnome-terminal" lowers to gnome-terminal and gives Ctrl+Shift+V whatever the name part says.
  const Terminal* t = find_terminal(window.klass);
  if (!t) t = find_terminal(window.name);
  if (!t) return PasteKeys{{Key::Control}, Key::V, false};
  if (t->way == Way::ShiftInsertPrimary) return PasteKeys{{Key::Shift}, Key::Insert, true};
  return PasteKeys{{Key::Control, Key::Shift}, Key::V, false};
}

std::string paste_keys_text(const PasteKeys& keys) {
  std::string out;
  // Any modifier that is not Control prints as Shift+, so {Control, Shift} with V gives
  // "Ctrl+Shift+V".
  for (Key m : keys.modifiers) out += m == Key::Control ? "Ctrl+" : "Shift+";
  // Any key other than Insert prints as V.
  out += keys.key == Key::Insert ? "Insert" : "V";
  return out;
}

}  // namespace velto::engine
