// The input synthesizer on X11: key events through the XTEST extension, which reach the window
// that has the focus as a real keyboard's would.
//
//   X11KeyLender lender;                        // one per process, outliving every synthesizer
//   auto synth = make_x11_synthesizer(lender);
//   if (!synth) return synth.error();   // no display, or no XTEST on it
//   VELTO_TRY_VOID((*synth)->type_text("ไทย 😀\n"));
//
// Characters on the current keyboard map are typed with their own key (and Shift where their
// level needs it). The others are put on key codes that carry no symbol: every missing keysym
// of a chunk at once, then the chunk is typed; the lender gives the key codes their empty
// mapping back once their reader is done with them (see x11_key_lender.h). Modifier keys the user still holds (the
// hotkey's Alt) are let go of before anything is sent, so they do not change what arrives.
//
// Each synthesizer opens its own connection to $DISPLAY. One thread at a time; destroying it
// lets go of every key it pressed and did not release.
#pragma once

#include <memory>

#include "base/result.h"
#include "platform/input/input_synthesizer.h"
#include "platform/input/x11_key_lender.h"

namespace velto::platform::input {

// An error text when there is no X display or it has no XTEST extension.
Result<std::unique_ptr<InputSynthesizer>> make_x11_synthesizer(X11KeyLender& lender);

}  // namespace velto::platform::input
