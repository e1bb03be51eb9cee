#include "engine/hotkey_registration.h"

#include <cstdio>
#include <string>

#include "store/app_state.h"

namespace velto::engine {
namespace {

void write_line(const std::string& line) {
  const std::string out = line + "\n";
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void apply_hotkey(shell::AppHandle& app, std::string_view text) {
  auto& state = app.state<store::AppState>();
  auto& shortcuts = app.global_shortcut();

  const shell::Shortcut previous = state.hotkey.get();
  // Fails harmlessly when it was never registered.
  (void)shortcuts.unregister_shortcut(previous);

  auto parsed = shortcuts.parse(text);
  if (!parsed) {
    write_line("[hotkey] invalid accelerator: " + std::string(text));
    return;
  }
  if (auto r = shortcuts.register_shortcut(*parsed); !r) {
    write_line("[hotkey] failed to register " + std::string(text) + ": " + r.error());
    return;
  }
  state.hotkey.set(*parsed);
}

}  // namespace velto::engine
