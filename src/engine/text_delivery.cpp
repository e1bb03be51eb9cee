#include "engine/text_delivery.h"

#include <memory>
#include <system_error>
#include <thread>

#include "base/control_chars.h"
#include "base/debug_env.h"
#include "base/diagnostic_line.h"
#include "engine/engine_threads.h"
#include "engine/paste_keys.h"
#include "platform/input/input_synthesizer.h"

namespace velto::engine {
namespace {

using platform::input::InputSynthesizer;
using platform::input::Key;
using platform::input::SynthesizerFactory;

Result<void> type_text(shell::AppHandle& app, std::string_view text) {
  auto synth = app.state<SynthesizerFactory>()();
  if (!synth) return err(std::move(synth).error());
  // The synthesizer is released when it leaves this scope, also on failure.
  return (*synth)->type_text(text);
}

// The modifiers down, the key, the modifiers up in reverse; the first refused step ends it.
// Destroying the synthesizer lets go of a modifier that is still down.
Result<void> fire_paste(InputSynthesizer& synth, const PasteKeys& keys) {
  for (Key m : keys.modifiers)
    if (auto r = synth.press(m); !r) return r;
  if (auto r = synth.click(keys.key); !r) return r;
  for (auto m = keys.modifiers.rbegin(); m != keys.modifiers.rend(); ++m)
    if (auto r = synth.release(*m); !r) return r;
  return {};
}

// The part of a paste after its wait: the keystroke the focused window pastes with, then the
// restore thread.
Result<void> finish_paste(shell::AppHandle& app, const std::string& text, std::vector<SavedSelection> saved,
                          bool debug) {
  shell::Clipboard& clipboard = app.clipboard();
  {
    auto synth = app.state<SynthesizerFactory>()();
    if (!synth) return err(std::move(synth).error());
    const PasteKeys keys = paste_keys_for((*synth)->focused_class());
    if (keys.primary) {
      // This window pastes PRIMARY with its keys: the text goes there too, and comes off again.
      auto primary = clipboard.save(shell::Selection::Primary);
      if (auto r = clipboard.set_primary_text(text); !r) return r;
      if (primary)
        saved.push_back(
            {shell::Selection::Primary, std::move(*primary), clipboard.held_mark(shell::Selection::Primary)});
    }
    if (auto r = fire_paste(**synth, keys); !r) return r;
  }
  if (debug) {
    write_diagnostic(
        "[inject] paste fired (\u2318V synthesized) \u2014 if no text appeared, the keystroke was dropped");
  }
  if (!saved.empty()) {
    try {
      spawn_engine_thread(
          [&app, saved = std::move(saved)]() mutable { clipboard_restore_thread(app, std::move(saved)); });
    } catch (const std::system_error&) {
      // The paste itself worked; only the earlier clipboard content is not put back.
    }
  }
  return {};
}

void paste_text(shell::AppHandle& app, std::string text, bool debug, InjectDone done) {
  shell::Clipboard& clipboard = app.clipboard();
  std::optional<shell::SelectionContent> earlier = clipboard.save(shell::Selection::Clipboard);
  if (auto r = clipboard.set_text(text); !r) return done(std::move(r));
  std::vector<SavedSelection> saved;
  if (earlier)
    saved.push_back(
        {shell::Selection::Clipboard, std::move(*earlier), clipboard.held_mark(shell::Selection::Clipboard)});
  if (debug) write_diagnostic("[inject] clipboard set; firing paste\u2026");

  // The wait is a timer, so the windows, the pages and the clipboard's own requests are served
  // meanwhile. Shared: the job must be copyable, and a job dropped unrun drops the outcome.
  auto rest = std::make_shared<InjectDone>(std::move(done));
  auto kept = std::make_shared<std::vector<SavedSelection>>(std::move(saved));
  auto pasted = std::make_shared<std::string>(std::move(text));
  auto timed = app.run_on_main_thread_after(
      kPasteDelay, [&app, rest, kept, pasted, debug] { (*rest)(finish_paste(app, *pasted, std::move(*kept), debug)); });
  if (!timed) (*rest)(err("dispatch to main thread: " + timed.error()));
}

}  // namespace

void inject_text(shell::AppHandle& app, std::string_view raw, bool type_instead, InjectDone done) {
  StrippedText clean = strip_control_characters(raw);
  if (clean.removed > 0) {
    write_diagnostic("[inject] removed " + std::to_string(clean.removed) + " control character" +
                     (clean.removed == 1 ? "" : "s") + " from the text before delivery");
  }
  std::string text = std::move(clean.text);
  if (text.empty()) return done(Result<void>{});
  const bool debug = debug_enabled();
  if (debug) {
    write_diagnostic(std::string("[inject] accessibility_trusted=true type_instead=") +
                     (type_instead ? "true" : "false") + " len=" + std::to_string(text.size()));
  }
  if (type_instead) return done(type_text(app, text));
  paste_text(app, std::move(text), debug, std::move(done));
}

void run_inject_on_main(shell::AppHandle& app, InjectRequest request) {
  auto reply = std::make_shared<std::promise<Result<void>>>(std::move(request.reply));
  // The future may be gone already (its 5 s are over); the value then simply goes nowhere.
  inject_text(app, request.text, request.type_instead,
              [reply](Result<void> outcome) { reply->set_value(std::move(outcome)); });
}

void clipboard_restore_thread(shell::AppHandle& app, std::vector<SavedSelection> saved) {
  std::this_thread::sleep_for(kClipboardRestoreDelay);
  for (auto& s : saved) (void)app.clipboard().restore(s.which, std::move(s.content), s.mark);
}

}  // namespace velto::engine
