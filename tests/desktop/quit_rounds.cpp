#include "desktop/quit_rounds.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "desktop/tray_bus.h"
#include "store/config_json.h"
#include "store/entry_json.h"
#include "store/records.h"
#include "support/child_process.h"

namespace velto::test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: a start on a loaded machine takes seconds.
constexpr auto kLimit = 60s;
// How long the user holds the hotkey; the scenario, not a wait for something.
constexpr auto kHold = 1200ms;
constexpr size_t kSeededEntries = 3;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_all(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

bool run_xdotool(const std::string& args) { return std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0; }

// Lets the hotkey go on every way out of a round, so no later round or test finds it held.
struct HeldHotkey {
  bool held = false;
  bool press() { return held = run_xdotool("keydown alt+space"); }
  void release() {
    if (held) run_xdotool("keyup alt+space");
    held = false;
  }
  ~HeldHotkey() { release(); }
};

// Reads what the program printed so far, hardly waiting; true when a line matched.
bool drain_saw(ChildProcess& child, const std::string& needle) {
  bool saw = false;
  while (auto line = child.read_line(10ms))
    if (line->find(needle) != std::string::npos) saw = true;
  return saw;
}

// The port of an address "http://127.0.0.1:PORT".
int port_of(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

// How many connections of this machine are established to 127.0.0.1:port, as the kernel lists them.
size_t connections_to(int port) {
  char remote[32];
  std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
  size_t count = 0;
  std::ifstream in("/proc/net/tcp");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, rem, state;
    if (fields >> slot >> local >> rem >> state && rem == remote && state == "01") ++count;
  }
  return count;
}

std::string tail_of(const ChildProcess& child, size_t count = 12) {
  std::string out;
  const auto& lines = child.seen();
  for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) out += "\n  | " + lines[i];
  return out;
}

void seed_data_folder(const fs::path& folder) {
  fs::create_directories(folder);
  store::Config config = store::default_config();
  config.userName = "Ada";
  config.onboarded = true;
  write_all(folder / "config.json", store::serialize_config(config).value());
  std::vector<store::Entry> entries;
  for (size_t i = 0; i < kSeededEntries; ++i)
    entries.push_back({"entry " + std::to_string(i), 2, "Dictation", 120, "0:01", 1700000000 + i});
  write_all(folder / "history.json", store::serialize_history(entries));
}

}  // namespace

std::string unreadable_data_files(const fs::path& folder, size_t history_at_least) {
  std::string problems;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    if (name.find(".tmp-") != std::string::npos) problems += " a temporary file was left behind: " + name + ";";
    if (name.find(".unreadable-") != std::string::npos) problems += " a damaged file was moved aside: " + name + ";";
  }
  if (ec) return "the data folder cannot be listed: " + ec.message();
  if (auto c = store::deserialize_config(read_all(folder / "config.json")); !c)
    problems += " config.json does not read: " + c.error() + ";";
  auto h = store::deserialize_history(read_all(folder / "history.json"));
  if (!h)
    problems += " history.json does not read: " + h.error() + ";";
  else if (h->size() < history_at_least)
    problems += " history.json lost entries: " + std::to_string(h->size()) + ";";
  return problems;
}

QuitRig::QuitRig(std::string program, std::string probe) : program_(std::move(program)), probe_(std::move(probe)) {
  std::string pattern = (fs::temp_directory_path() / "velto-quit-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  home_ = pattern;
  seed_data_folder(data_folder());
  fs::create_directories(temp_folder());
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

QuitRig::~QuitRig() {
  if (bus_) g_object_unref(bus_);
  std::error_code ec;
  fs::remove_all(home_, ec);
}

fs::path QuitRig::data_folder() const { return home_ / "app.karnu.velto"; }
fs::path QuitRig::temp_folder() const { return home_ / "tmp"; }

QuitOutcome QuitRig::run(const QuitRound& round) {
  QuitOutcome out;
  if (!bus_) {
    out.failure = "no session bus";
    return out;
  }
  ChildOptions options;
  options.merge_stderr = true;
  options.pipe_stdin = round.road == QuitRoad::Page;
  const std::string service = round.service == Service::Refusing ? testing::closed_port_url() : silent_.url();
  // The built-in service is reached through the proxy, which stands in for it on loopback.
  options.env = {"XDG_DATA_HOME=" + home_.string(),
                 "https_proxy=" + service,
                 "HTTPS_PROXY=" + service,
                 "no_proxy=",
                 "NO_PROXY=",
                 "NO_AT_BRIDGE=1",
                 "TMPDIR=" + temp_folder().string()};
  const bool by_tray_item = round.road != QuitRoad::Page;
  const std::string program = by_tray_item ? program_ : probe_;
  auto child = std::make_unique<ChildProcess>(std::vector<std::string>{program}, options);

  // Ready once the setup step has run: the hotkey is registered before the tray is built, and
  // the page loads after both.
  std::optional<TrayItem> item;
  std::optional<int> quit_id;
  bool ready = false;
  const auto deadline = Clock::now() + kLimit;
  while (!ready && Clock::now() < deadline) {
    if (by_tray_item) {
      drain_saw(*child, "");
      if ((item = find_tray_item(bus_))) quit_id = menu_item_id(bus_, *item, "Quit Velto");
      ready = quit_id.has_value();
      if (!ready) std::this_thread::sleep_for(50ms);  // polling the tray item, within the limit above
    } else {
      ready = child->read_until([](const std::string& l) { return l == "[probe] loaded main"; }, 200ms).has_value();
    }
    if (child->wait_exit(0ms)) break;
  }
  if (!ready) {
    out.exit_code = child->wait_exit(0ms);
    // What it printed on its way out tells why.
    while (child->read_line(out.exit_code ? 2000ms : 200ms)) {
    }
    out.failure = "the program did not get ready" + tail_of(*child, 60);
    return out;
  }

  HeldHotkey hotkey;
  if (round.dictation) {
    if (!hotkey.press()) {
      out.failure = "xdotool cannot press the hotkey";
      return out;
    }
    std::this_thread::sleep_for(kHold);  // the hold itself is the dictation under test
    hotkey.release();
    // The moment of the quit is the round's subject.
    std::this_thread::sleep_for(round.after_release);
    out.error_shown = drain_saw(*child, "[transcribe] error");
  }

  if (round.requests_waiting) {
    const int port = port_of(service);
    const size_t before = connections_to(port);
    child->write_line("main\twindow.__VELTO__.invoke('download_model', { model: 'base' }).catch(() => {}); "
                      "window.__VELTO__.invoke('shell:updater.check').catch(() => {}); return true;");
    const auto until = Clock::now() + kLimit;
    while (connections_to(port) < before + 2 && Clock::now() < until) {
      drain_saw(*child, "");
      std::this_thread::sleep_for(20ms);  // polling the kernel's list, within the limit above
    }
    if (connections_to(port) < before + 2) {
      out.failure = "the download and the update check did not both reach the service" + tail_of(*child);
      return out;
    }
  }

  const auto asked = Clock::now();
  if (round.road == QuitRoad::Tray)
    click_menu_item(bus_, *item, *quit_id);
  else if (round.road == QuitRoad::Signal)
    ::kill(child->pid(), round.signal);
  else
    child->write_line("main\twindow.__VELTO__.invoke('shell:process.exit', { code: 0 }); return true;");
  while (!out.exit_code && Clock::now() < asked + kLimit) {
    drain_saw(*child, "");
    out.exit_code = child->wait_exit(20ms);
  }
  out.quit_to_exit = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
  out.signal = child->term_signal();
  while (child->read_line(200ms)) {
  }
  if (!out.exit_code) {
    child->kill_now();
    out.failure = "the program did not end within " + std::to_string(kLimit.count()) + " s of the quit";
  } else if (*out.exit_code != 0) {
    out.failure = out.signal ? "ended by signal " + std::to_string(out.signal) + " (" + strsignal(out.signal) + ")"
                             : "exit code " + std::to_string(*out.exit_code);
  }
  if (out.failure.empty() && round.road == QuitRoad::Page) {
    const auto& lines = child->seen();
    if (std::find(lines.begin(), lines.end(), "[probe] returned 0") == lines.end())
      out.failure = "the program ended without returning from main";
  }
  if (out.failure.empty()) {
    if (auto files = unreadable_data_files(data_folder(), kSeededEntries); !files.empty()) out.failure = files;
  }
  // The tray's picture folder goes with the quit. Cleared either way, so that each round finds its own.
  std::error_code ec;
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(temp_folder(), ec)) left.push_back(e.path());
  for (const auto& p : left) {
    const std::string name = p.filename().string();
    if (out.failure.empty() && name.starts_with("velto-tray-"))
      out.failure = "the tray's folder was left behind: " + name;
    fs::remove_all(p, ec);
  }
  if (!out.failure.empty()) out.failure += tail_of(*child);
  return out;
}

}  // namespace velto::test
