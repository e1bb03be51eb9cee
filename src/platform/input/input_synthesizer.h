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
#include <string_view>

#include "base/result.h"

namespace velto::platform::input {

enum class Key {
  Control,
  V,  // the key that types a lower-case v in the current keyboard layout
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
};

// Creates a synthesizer with its default settings; an error text when none can be made.
using SynthesizerFactory = std::function<Result<std::unique_ptr<InputSynthesizer>>()>;

}  // namespace velto::platform::input
