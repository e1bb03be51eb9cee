// The program's desktop as a user meets it, for the tests and benchmarks of whole dictations:
// the real shell with both pages and the program's commands, the X11 hotkey facility, the X11
// synthesizer and the GTK clipboard, with AppState as the setup step leaves it and recognition
// pointed at a service of the caller's. Runs under tests/support/with-x.sh (and with-pulse.sh
// for the capture).
//
//   test::DesktopRoad road(service.base());
//   ASSERT_TRUE(road.start()) << ...;
//   road.until([&] { return ...; }, 60s);      // the loop turns while it waits
//   road.events("main");                       // what that page heard, in order
//
// The constructing thread is the main thread; every member belongs to it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command_table.h"
#include "base/result.h"
#include "engine/dictation_state_machine.h"
#include "engine/hotkey_registration.h"
#include "manifest/app_manifest.h"
#include "manifest/embedded_assets.h"
#include "platform/input/input_synthesizer.h"
#include "platform/input/x11_synthesizer.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/gtk_window.h"
#include "shell/x11/x11_global_shortcuts.h"
#include "store/app_state.h"
#include "store/records.h"

#include "settle.h"

namespace velto::test {

using namespace std::chrono_literals;
using RoadEvents = std::vector<std::pair<std::string, std::string>>;  // (event, payload JSON)

class DesktopRoad {
 public:
  explicit DesktopRoad(const std::string& service)
      : shell_(manifest::build_app_manifest(), manifest::embedded_assets(), 1, argv_) {
    auto shortcuts = std::make_unique<shell::X11GlobalShortcuts>(shell_);
    shortcuts->set_handler(&engine::on_global_shortcut);
    shell_.set_global_shortcuts(std::move(shortcuts));
    shell_.manage(store::new_app_state());
    shell_.manage(engine::new_dictation_session());
    shell_.manage(std::make_shared<platform::input::SynthesizerFactory>(
        [lender = lender_] { return platform::input::make_x11_synthesizer(*lender); }));
    shell_.set_command_handler(&app::invoke_handler);
    auto& s = app_state();
    s.transcribe.set({.enabled = true, .endpoint = service, .model = "thonburian", .apiKey = ""});
  }
  // Dictation threads hold the handle: the last one, with the overlay's hide and a clipboard
  // restore, is let end first.
  ~DesktopRoad() {
    settle(shell_,
           [&](const std::function<bool()>& done, std::chrono::milliseconds limit) { return until(done, limit); });
  }
  DesktopRoad(const DesktopRoad&) = delete;
  DesktopRoad& operator=(const DesktopRoad&) = delete;

  shell::GtkShell& shell() { return shell_; }
  store::AppState& app_state() { return shell_.state<store::AppState>(); }
  engine::DictationSession& session() { return shell_.state<engine::DictationSession>(); }

  // Windows up and the main one focused, both pages loaded and listening, the hotkey registered.
  Result<void> start(const std::string& hotkey = "Alt+Space") {
    if (auto r = shell_.start(); !r) return err("start: " + r.error());
    const bool loaded = until(
        [&] {
          auto m = shell_.find_window("main"), o = shell_.find_window("overlay");
          return m && m->ready() && o && o->ready();
        },
        120s);
    if (!loaded) return err("the pages did not load");
    // The main window is shown focused. A window manager that is slow to manage it (one that
    // reloads its keyboard for every mapping change another program made) hands that focus over
    // late, and our window would then take it back from whatever field a test focuses next.
    const bool focused = until(
        [&] {
          auto m = shell_.find_window("main");
          return m && m->gtk_window() && gtk_window_is_active(m->gtk_window());
        },
        60s);
    if (!focused) return err("the main window never got the focus it was shown with");
    for (const char* label : {"main", "overlay"}) {
      auto r = page(label, R"(
        window.__road = [];
        for (const name of ['dictation:state', 'dictation:result', 'dictation:error', 'inject:needs-permission'])
          await window.__VELTO__.listen(name, (e) => window.__road.push([e.event, JSON.stringify(e.payload)]));
        return true;)");
      if (!r) return err(std::string("listen in ") + label + ": " + r.error());
    }
    engine::apply_hotkey(shell_, hotkey);
    return {};
  }

  void set_polish(store::PolishMode mode) {
    auto p = store::default_polish_settings();
    p.mode = mode;
    app_state().polish.set(p);
  }

  // Turns the loop until done() holds or the limit passes; returns done().
  bool until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    return shell_.iterate_until(done, limit);
  }
  // Turns the loop for d (a key held down, not a wait for something to happen).
  void hold(std::chrono::milliseconds d) {
    const auto end = std::chrono::steady_clock::now() + d;
    shell_.iterate_until([&] { return std::chrono::steady_clock::now() >= end; }, d + 1s);
  }

  // What the page of label heard since start() or clear_events(), in order.
  RoadEvents events(const char* label) {
    RoadEvents out;
    auto r = page(label, "return window.__road;");
    if (!r) return out;
    for (const auto& e : nlohmann::json::parse(*r)) out.emplace_back(e[0].get<std::string>(), e[1].get<std::string>());
    return out;
  }
  void clear_events() {
    for (const char* label : {"main", "overlay"}) (void)page(label, "window.__road.length = 0; return true;");
  }
  // Waits until "main" heard the state "idle" after a "done" or an "error".
  bool wait_dictation_end(std::chrono::milliseconds limit = 120s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto evs = events("main");
      bool ended = false;
      for (const auto& [event, payload] : evs) {
        if (event != "dictation:state") continue;
        if (payload == "\"done\"" || payload == "\"error\"") ended = true;
        if (ended && payload == "\"idle\"") return true;
      }
      hold(50ms);
    }
    return false;
  }

  // Runs body as an async function in the page and answers its value as JSON text.
  Result<std::string> page(const char* label, std::string body) {
    std::optional<Result<std::string>> out;
    shell_.run_script(label, std::move(body), [&](Result<std::string> r) { out.emplace(std::move(r)); });
    if (!until([&] { return out.has_value(); }, 60s)) return err("the script did not answer");
    return std::move(*out);
  }

 private:
  inline static char arg0_[] = "velto_desktop_road";
  inline static char* argv_[] = {arg0_, nullptr};
  std::shared_ptr<platform::input::X11KeyLender> lender_ = std::make_shared<platform::input::X11KeyLender>();
  shell::GtkShell shell_;
};

}  // namespace velto::test
