// The native core on the headless shell, speaking the page protocol as JSON lines, for tests.
//
//   command_host            (the data folder is $XDG_DATA_HOME/app.karnu.velto)
//
// In, one line per call:   {"id":1,"cmd":"get_config","args":{...},"window":"main"}
// Out, one line per reply: {"id":1,"ok":true,"value":...} or {"id":1,"ok":false,"error":"..."}
//      and per event:      {"event":"config:changed","window":"main","payload":...}
// The first line out is {"host":"ready"} once the setup step has run (or {"host":"setup failed",...}).
// Lines with "host" in place of "cmd" ask the host itself what the fake desktop saw:
//   {"id":2,"host":"windows"}   each window's visibility and the operations asked of it
//   {"id":3,"host":"shortcuts"} the registered shortcuts and how many registrations were made
//   {"id":4,"host":"tray"}      the tray icons built, with their menus
//   {"id":7,"host":"state"}     what AppState holds
//   {"id":5,"host":"choose","item":"show"}  a choice in the first tray icon's menu
//   {"id":6,"host":"hide","window":"main"}
// restart_app and exit print {"host":"restart"} and {"host":"exit","code":N}.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "app/command_table.h"
#include "app/setup_app.h"
#include "app/stop_threads.h"
#include "shell/app_data_dir.h"
#include "shell/bridge_message.h"
#include "shell/page_call.h"
#include "store/app_state.h"
#include "support/headless_shell.h"
#include "support/test_model.h"

namespace {

using nlohmann::json;
using namespace velto;

std::mutex out_mutex;

void write_line(const json& j) {
  std::lock_guard g(out_mutex);
  const std::string line = j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// Values go out as the core wrote them, so key order and spelling are what the page would see.
void write_with_value(const std::string& head, const std::string& value_json) {
  const bool valid = json::accept(value_json);
  std::lock_guard g(out_mutex);
  const std::string line = head + (valid ? value_json : dump(json(value_json))) + "}\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void write_event(std::string_view label, std::string_view event, const std::string& payload) {
  write_with_value("{\"event\":" + dump(json(event)) + ",\"window\":" + dump(json(label)) + ",\"payload\":", payload);
}

// Counts registrations, so a test can see a re-registration of the same shortcut.
class CountingShortcuts : public shell::GlobalShortcuts {
 public:
  explicit CountingShortcuts(shell::HeadlessShortcuts& inner) : inner_(inner) {}
  Result<shell::Shortcut> parse(std::string_view a) override { return inner_.parse(a); }
  Result<void> register_shortcut(const shell::Shortcut& s) override {
    ++registrations;
    return inner_.register_shortcut(s);
  }
  Result<void> unregister_shortcut(const shell::Shortcut& s) override { return inner_.unregister_shortcut(s); }
  void set_handler(Handler h) override { inner_.set_handler(std::move(h)); }
  std::atomic<int> registrations{0};

 private:
  shell::HeadlessShortcuts& inner_;
};

class HostShell : public shell::HeadlessShell {
 public:
  using HeadlessShell::HeadlessShell;

  Result<void> emit_to(std::string_view label, std::string_view event, std::string payload) override {
    if (!headless_window(label)) return err("window not found: " + std::string(label));
    write_event(label, event, payload);
    return HeadlessShell::emit_to(label, event, std::move(payload));
  }
  Result<void> emit_all(std::string_view event, std::string payload) override {
    for (const char* label : {"main", "overlay"})
      if (headless_window(label)) write_event(label, event, payload);
    return HeadlessShell::emit_all(event, std::move(payload));
  }
  shell::GlobalShortcuts& global_shortcut() override { return counting; }
  void exit(int code) override {
    write_line({{"host", "exit"}, {"code", code}});
    HeadlessShell::exit(code);
  }
  void restart() override {
    write_line({{"host", "restart"}});
    HeadlessShell::restart();
  }

  CountingShortcuts counting{shortcuts()};
};

json windows_report(HostShell& shell) {
  json out = json::object();
  for (const char* label : {"main", "overlay"}) {
    auto w = shell.headless_window(label);
    if (!w) continue;
    out[label] = {{"visible", w->visible()}, {"operations", w->operations()}};
  }
  return out;
}

json shortcuts_report(HostShell& shell) {
  json ids = json::array();
  for (const auto& s : shell.shortcuts().registered()) ids.push_back(s.id);
  return {{"registered", ids}, {"registrations", shell.counting.registrations.load()}};
}

json tray_report(HostShell& shell) {
  json icons = json::array();
  for (const auto& icon : shell.headless_tray().built()) {
    json items = json::array();
    for (const auto& item : icon.menu.items)
      items.push_back({{"id", item.id},
                       {"text", item.text},
                       {"enabled", item.enabled},
                       {"accelerator", item.accelerator ? json(*item.accelerator) : json(nullptr)}});
    icons.push_back({{"tooltip", icon.tooltip}, {"items", items}, {"picture_bytes", icon.picture.size()}});
  }
  return icons;
}

json state_report(HostShell& shell) {
  auto& st = shell.state<store::AppState>();
  return {{"model", st.model.get()},
          {"use_gpu", st.use_gpu.load()},
          {"toggle_mode", st.toggle_mode.get()},
          {"overlay_shape", st.overlay_shape.get()},
          {"language", st.language.get()},
          {"auto_detect_language", st.auto_detect_language.load()},
          {"mic_device", st.mic_device.get()},
          {"hotkey", st.hotkey.get().id},
          {"transcribe_endpoint", st.transcribe.get().endpoint}};
}

void host_request(HostShell& shell, const json& line) {
  const json id = line.value("id", json(nullptr));
  const std::string what = line["host"].get<std::string>();
  json value;
  if (what == "windows") {
    value = windows_report(shell);
  } else if (what == "shortcuts") {
    value = shortcuts_report(shell);
  } else if (what == "tray") {
    value = tray_report(shell);
  } else if (what == "state") {
    value = state_report(shell);
  } else if (what == "choose") {
    const std::string item = line.value("item", "");
    (void)shell.run_on_main_thread([&shell, item] { shell.headless_tray().choose(0, item); });
    shell.drain_main_thread();
  } else if (what == "hide") {
    if (auto w = shell.headless_window(line.value("window", "main"))) (void)w->hide();
  } else {
    return write_line({{"id", id}, {"ok", false}, {"error", "unknown host request " + what}});
  }
  write_line({{"id", id}, {"ok", true}, {"value", value}});
}

void page_call(HostShell& shell, const std::string& text, const json& line) {
  const json id = line.value("id", json(nullptr));
  shell::Invocation call;
  call.window = line.value("window", "main");
  call.command = line.value("cmd", "");
  if (auto a = line.find("args"); a != line.end()) {
    if (!a->is_object()) return write_line({{"id", id}, {"ok", false}, {"error", "call arguments are not an object"}});
    call.args = *a;
  }
  // The arguments' own text for the strict readers, taken as the real shell takes it.
  if (auto args_text = shell::call_arguments_text(text)) call.args_text = std::move(*args_text);
  call.reply = shell::Reply([id](bool ok, std::string value) {
    if (ok)
      write_with_value("{\"id\":" + dump(id) + ",\"ok\":true,\"value\":", value);
    else
      write_line({{"id", id}, {"ok", false}, {"error", value}});
  });
  // Page calls reach the handler on the main thread, one after the other.
  auto posted = shell.run_on_main_thread([&shell, call = std::move(call)]() mutable {
    if (!app::invoke_handler(shell, call)) call.reply.reject(shell::command_not_found_text(call.command));
  });
  if (!posted) write_line({{"id", id}, {"ok", false}, {"error", posted.error()}});
  shell.drain_main_thread();
}

}  // namespace

int main() {
  auto dir = shell::resolve_app_data_dir();
  if (!dir) {
    std::fprintf(stderr, "command_host: no data folder: %s\n", dir.error().c_str());
    return 2;
  }
  // The tests' model, which has no tensors, counts as a model here as it does in the tests.
  if (std::getenv("VELTO_TESTDATA")) velto::testing::accept_test_model();
  static HostShell shell(*dir);
  shell.add_window(std::make_shared<shell::HeadlessWindow>("main", true));
  shell.add_window(std::make_shared<shell::HeadlessWindow>("overlay", false));
  shell.manage(store::new_app_state());

  Result<void> setup = ok();
  (void)shell.run_on_main_thread([&] { setup = app::setup_app(shell); });
  shell.drain_main_thread();
  if (!setup) {
    write_line({{"host", "setup failed"}, {"error", setup.error()}});
    return 1;
  }
  write_line({{"host", "ready"}});

  for (std::string text; std::getline(std::cin, text);) {
    if (text.empty()) continue;
    json line = json::parse(text, nullptr, false);
    if (!line.is_object()) {
      write_line({{"id", nullptr}, {"ok", false}, {"error", "not a JSON object"}});
      continue;
    }
    if (line.contains("host") && line["host"].is_string())
      host_request(shell, line);
    else
      page_call(shell, text, line);
  }
  // Tasks may still be running; they are stopped and joined, as the program does.
  app::stop_threads();
  return 0;
}
