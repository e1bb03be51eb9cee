// The keyboard and text input synthesizer: keys and text sent to the window that has the focus.
//
//   auto synth = make_synthesizer();                 // default settings
//   if (!synth) return synth.error();
//   VELTO_TRY_VOID((*synth)->press(Key::Control));
//   VELTO_TRY_VOID((*synth)->click(Key::V));
//   VELTO_TRY_VOID((*synth)->release(Key::Control));
//
// Every operation answers success or an error text. Destroying a synthesizer lets go of every
// key it pressed and did not release. One synthesizer serves one thread at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velto::platform::input {

enum class Key {
  Control,
  Shift,
  V,  // the key that types a lower-case v in the current keyboard layout
  Insert,
};

// The WM_CLASS of the window with the keyboard focus; both empty when there is none to tell.
struct WindowClass {
  std::string name;   // the instance part, "xterm"
  std::string klass;  // the class part, "XTerm"
};

class InputSynthesizer {
 public:
  virtual ~InputSynthesizer() = default;
  // Types every character of a UTF-8 text, whatever the keyboard layout.
  virtual Result<void> type_text(std::string_view utf8) = 0;
  virtual Result<void> press(Key key) = 0;
  virtual Result<void> release(Key key) = 0;
  // Press, then release.
  virtual Result<void> click(Key key) = 0;
  // Which kind of window the keys go to now.
  virtual WindowClass focused_class() = 0;
};

// Creates a synthesizer with its default settings; an error text when none can be made.
using SynthesizerFactory = std::function<Result<std::unique_ptr<InputSynthesizer>>()>;

}  // namespace velto::platform::input
