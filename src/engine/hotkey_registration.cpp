#include "engine/hotkey_registration.h"

#include <string>

#include "base/diagnostic_line.h"
#include "store/app_state.h"

namespace velto::engine {

void apply_hotkey(shell::AppHandle& app, std::string_view text) {
  auto& state = app.state<store::AppState>();
  auto& shortcuts = app.global_shortcut();

  const shell::Shortcut previous = state.hotkey.get();
  // Fails harmlessly when it was never registered.
  (void)shortcuts.unregister_shortcut(previous);

  // The pages show the same line, so a hotkey that does not work never looks as if it did.
  auto fail = [&](std::string line) {
    write_diagnostic(line);
    state.hotkey_failure.set(std::move(line));
  };
  auto parsed = shortcuts.parse(text);
  if (!parsed) return fail("[hotkey] invalid accelerator: " + std::string(text));
  if (auto r = shortcuts.register_shortcut(*parsed); !r)
    return fail("[hotkey] failed to register " + std::string(text) + ": " + r.error());
  state.hotkey.set(*parsed);
  state.hotkey_failure.set(std::string());
}

}  // namespace velto::engine
