#include "engine/text_delivery.h"

#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>

#include "base/control_chars.h"
#include "base/debug_env.h"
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

// Control down, v, Control up; the first refused step ends it. Destroying the synthesizer lets go
// of Control if it is still down.
Result<void> fire_paste(InputSynthesizer& synth) {
  if (auto r = synth.press(Key::Control); !r) return r;
  if (auto r = synth.click(Key::V); !r) return r;
  return synth.release(Key::Control);
}

// The part of a paste after its wait: the keystroke, then the restore thread.
Result<void> finish_paste(shell::AppHandle& app, std::optional<std::string> saved, bool debug) {
  {
    auto synth = app.state<SynthesizerFactory>()();
    if (!synth) return err(std::move(synth).error());
    if (auto r = fire_paste(**synth); !r) return r;
  }
  if (debug) {
    std::fprintf(stderr, "[inject] paste fired (\u2318V synthesized) \u2014 if no text appeared, the keystroke was dropped\n");
  }
  if (saved) {
    try {
      std::thread(clipboard_restore_thread, std::ref(app), std::move(*saved)).detach();
    } catch (const std::system_error&) {
      // The paste itself worked; only the earlier clipboard text is not put back.
    }
  }
  return {};
}

void paste_text(shell::AppHandle& app, std::string text, bool debug, InjectDone done) {
  std::optional<std::string> saved = app.clipboard().read_text();
  if (auto r = app.clipboard().set_text(std::move(text)); !r) return done(std::move(r));
  if (debug) std::fprintf(stderr, "[inject] clipboard set; firing paste\u2026\n");

  // The wait is a timer, so the windows, the pages and the clipboard's own requests are served
  // meanwhile. Shared: the job must be copyable, and a job dropped unrun drops the outcome.
  auto rest = std::make_shared<InjectDone>(std::move(done));
  auto saved_text = std::make_shared<std::optional<std::string>>(std::move(saved));
  auto timed = app.run_on_main_thread_after(kPasteDelay, [&app, rest, saved_text, debug] {
    (*rest)(finish_paste(app, std::move(*saved_text), debug));
  });
  if (!timed) (*rest)(err("dispatch to main thread: " + timed.error()));
}

}  // namespace

void inject_text(shell::AppHandle& app, std::string_view raw, bool type_instead, InjectDone done) {
  StrippedText clean = strip_control_characters(raw);
  if (clean.removed > 0) {
    std::fprintf(stderr, "[inject] removed %zu control character%s from the text before delivery\n", clean.removed,
                 clean.removed == 1 ? "" : "s");
  }
  std::string text = std::move(clean.text);
  if (text.empty()) return done(Result<void>{});
  const bool debug = debug_enabled();
  if (debug) {
    std::fprintf(stderr, "[inject] accessibility_trusted=true type_instead=%s len=%zu\n",
                 type_instead ? "true" : "false", text.size());
  }
  if (type_instead) return done(type_text(app, text));
  paste_text(app, std::move(text), debug, std::move(done));
}

void run_inject_on_main(shell::AppHandle& app, InjectRequest request) {
  auto reply = std::make_shared<std::promise<Result<void>>>(std::move(request.reply));
  // The future may be gone already (its 5 s are over); the value then simply goes nowhere.
  inject_text(app, request.text, request.type_instead, [reply](Result<void> outcome) {
    reply->set_value(std::move(outcome));
  });
}

void clipboard_restore_thread(shell::AppHandle& app, std::string saved) {
  std::this_thread::sleep_for(kClipboardRestoreDelay);
  (void)app.clipboard().set_text(std::move(saved));
}

}  // namespace velto::engine
