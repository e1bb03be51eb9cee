// Which keys paste in the window that has the focus: Ctrl+V in most programs, but terminal
// emulators keep Ctrl+V for the program running in them and paste with other keys.
//
//   PasteKeys keys = paste_keys_for(synth.focused_class());
//   // press keys.modifiers in order, click keys.key, release them in reverse
//   // keys.primary: the program pastes the PRIMARY selection with these keys
//
// Terminals are known by their WM_CLASS (either part, compared without regard to case); every
// other window, and a window that tells no class, gets Ctrl+V. Thread-safety: pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/input/input_synthesizer.h"

namespace velto::engine {

struct PasteKeys {
  std::vector<platform::input::Key> modifiers;
  platform::input::Key key = platform::input::Key::V;
  bool primary = false;  // the keys paste PRIMARY, so the text must be there as well
  bool operator==(const PasteKeys&) const = default;
};

PasteKeys paste_keys_for(const platform::input::WindowClass& window);

// The words for a debug line: "Ctrl+V", "Ctrl+Shift+V", "Shift+Insert".
std::string paste_keys_text(const PasteKeys& keys);

}  // namespace velto::engine
