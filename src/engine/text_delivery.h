// Text delivery: the final text of a dictation into the window that has the keyboard focus.
//
//   auto request = std::make_shared<InjectRequest>(InjectRequest{std::move(reply), text, type_instead});
//   app.run_on_main_thread([&app, request] { run_inject_on_main(app, std::move(*request)); });
//   // the processing thread then waits at most 5 s on the reply's future
//
// Pasting saves everything the clipboard offers (an image, files, rich text, and its text),
// sets the dictated text, synthesizes the keys the focused window pastes with (Ctrl+V, or a
// terminal's own: paste_keys.h) and, 350 ms after a successful paste, puts all of it back from a
// thread of its own, unless the clipboard was taken meanwhile (a newer copy is left alone). A
// window that pastes the PRIMARY selection with its keys (xterm) gets the text on PRIMARY too,
// and PRIMARY's earlier content back with the clipboard's. Typing sends the
// text as synthesized Unicode key events and leaves the clipboard alone.
//
// Uses app.clipboard() and the synthesizer factory managed on the handle
// (app.state<platform::input::SynthesizerFactory>()). With TOBREL_DEBUG set (read at every
// delivery) each delivery writes its "[inject] ..." lines to the standard error stream.
//
// Thread-safety: run_inject_on_main and inject_text run on the main thread only, and the paste's
// wait is a timer there, so the loop keeps running while deliveries still never overlap (the
// pipeline hands over one at a time). clipboard_restore_thread runs on its own thread and touches
// the clipboard once.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/app_handle.h"

namespace velto::engine {

inline constexpr std::chrono::milliseconds kPasteDelay{40};
inline constexpr std::chrono::milliseconds kClipboardRestoreDelay{350};

// The one-shot delivery job handed to the main thread.
struct InjectRequest {
  std::promise<Result<void>> reply;  // success, or the failure text
  std::string text;                  // UTF-8
  bool type_instead = false;         // true: type; false: paste
};

// Delivers the request's text and sends the outcome back. An outcome nobody waits for any more
// is dropped without a message.
void run_inject_on_main(shell::AppHandle& app, InjectRequest request);

// The outcome of a delivery: success, or the clipboard layer's or the synthesizer's error text
// unchanged. Called on the main thread.
using InjectDone = std::function<void(Result<void>)>;

// Starts a delivery on the main thread; done gets its outcome there. Control characters are
// taken out first (strip_control_characters), with an "[inject] ..." line when any were. An
// empty text succeeds at once without touching anything. A paste sets the clipboard, and its
// wait before the keystroke is a timer on the main loop, which runs meanwhile; done comes after
// the keystroke. A paste whose key steps fail leaves the dictated text on the clipboard and
// restores nothing.
void inject_text(shell::AppHandle& app, std::string_view text, bool type_instead, InjectDone done);

// What a paste put back afterwards: one selection's earlier content, and the mark of the
// dictated text that replaced it there (shell::Clipboard::held_mark).
struct SavedSelection {
  shell::Selection which = shell::Selection::Clipboard;
  shell::SelectionContent content;
  uint64_t mark = 0;
};

// Waits 350 ms, then puts each saved content back where the dictated text is still what we
// hold; a failure is ignored.
void clipboard_restore_thread(shell::AppHandle& app, std::vector<SavedSelection> saved);

}  // namespace velto::engine
