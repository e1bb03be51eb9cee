#include "engine/text_delivery.h"

#include <cstdio>
#include <system_error>
#include <thread>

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

Result<void> paste_text(shell::AppHandle& app, std::string_view text, bool debug) {
  std::optional<std::string> saved = app.clipboard().read_text();
  if (auto r = app.clipboard().set_text(std::string(text)); !r) return r;
  if (debug) std::fprintf(stderr, "[inject] clipboard set; firing paste\u2026\n");

  std::this_thread::sleep_for(kPasteDelay);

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

}  // namespace

Result<void> inject_text(shell::AppHandle& app, std::string_view text, bool type_instead) {
  if (text.empty()) return {};
  const bool debug = debug_enabled();
  if (debug) {
    std::fprintf(stderr, "[inject] accessibility_trusted=true type_instead=%s len=%zu\n",
                 type_instead ? "true" : "false", text.size());
  }
  return type_instead ? type_text(app, text) : paste_text(app, text, debug);
}

void run_inject_on_main(shell::AppHandle& app, InjectRequest request) {
  Result<void> outcome = inject_text(app, request.text, request.type_instead);
  // The future may be gone already (its 5 s are over); the value then simply goes nowhere.
  request.reply.set_value(std::move(outcome));
}

void clipboard_restore_thread(shell::AppHandle& app, std::string saved) {
  std::this_thread::sleep_for(kClipboardRestoreDelay);
  (void)app.clipboard().set_text(std::move(saved));
}

}  // namespace velto::engine
