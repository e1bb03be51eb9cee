// Many dictations in a row on a private desktop, watching memory: the real shell with both pages
// (the main page on its home view, which reloads the history after each dictation; the overlay
// following every phase and the levels), a PulseAudio microphone, and the transcription service
// on loopback answering at once, clean-up off. Printed every EVERY dictations: the resident memory
// of this process and of each WebKit web process, and the growth since the first reading, so a
// page that keeps something per event or per reload shows as growth that does not level off.
//   tests/support/with-x.sh -- tests/support/with-pulse.sh -- build/<cfg>/bench/engine/desktop_soak_bench [DICTATIONS]
//   [EVERY]
// DICTATIONS defaults to 1000, EVERY to 100.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/desktop_road.h"
#include "store/settings_file.h"
#include "support/loopback.h"

using namespace velto;
using namespace std::chrono_literals;

namespace {

struct Proc {
  int pid = 0;
  std::string name;
  long rss_kb = 0;
};

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

long status_kb(int pid, const char* key) {
  std::istringstream in(read_text("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return 0;
}

// This process and every process below it, read from /proc.
std::vector<Proc> process_tree(int root) {
  std::map<int, std::vector<int>> children;
  std::map<int, std::string> names;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      const int pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
      const auto open = stat.find('('), close = stat.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      names[pid] = stat.substr(open + 1, close - open - 1);
      children[std::atoi(stat.c_str() + close + 4)].push_back(pid);
    }
    closedir(d);
  }
  std::vector<Proc> out;
  std::vector<int> todo{root};
  while (!todo.empty()) {
    const int pid = todo.back();
    todo.pop_back();
    out.push_back({pid, names[pid], status_kb(pid, "VmRSS:")});
    for (int c : children[pid]) todo.push_back(c);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int dictations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const int every = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
  setenv("no_proxy", "127.0.0.1", 1);

  testing::HttpServer service;
  service.server().Post("/v1/audio/transcriptions", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"text":"hello there this is a test"})", "application/json");
  });
  service.start();

  test::DesktopRoad road(service.base());
  // Onboarded, so the main page shows the home view and its history, as it does every day.
  auto config = store::load_config(road.shell());
  config.onboarded = true;
  if (auto saved = store::save_config(road.shell(), config); !saved) {
    std::fprintf(stderr, "settings: %s\n", saved.error().c_str());
    return 1;
  }
  if (auto r = road.start(); !r) {
    std::fprintf(stderr, "desktop: %s\n", r.error().c_str());
    return 1;
  }
  road.set_polish(store::PolishMode::Off);
  shell::AppHandle& app = road.shell();
  const shell::Shortcut hotkey = road.app_state().hotkey.get();
  road.hold(2s);

  std::map<int, long> first;
  long first_self = 0;
  auto report = [&](int done) {
    long self = 0;
    std::string web;
    for (const auto& p : process_tree(getpid())) {
      if (p.pid == getpid()) {
        self = p.rss_kb;
      } else if (p.name.rfind("WebKitWebProces", 0) == 0) {
        if (!first.count(p.pid)) first[p.pid] = p.rss_kb;
        char part[96];
        std::snprintf(part, sizeof part, " web %d: %.1f MB (%+.1f)", p.pid, p.rss_kb / 1024.0,
                      (p.rss_kb - first[p.pid]) / 1024.0);
        web += part;
      }
    }
    if (done == 0) first_self = self;
    std::printf("after %4d dictations: this process %.1f MB (%+.1f);%s\n", done, self / 1024.0,
                (self - first_self) / 1024.0, web.c_str());
    std::fflush(stdout);
  };

  report(0);
  for (int i = 1; i <= dictations; ++i) {
    road.clear_events();
    engine::on_global_shortcut(app, hotkey, shell::ShortcutEdge::Pressed);
    road.hold(300ms);  // a short recording: some ten level events reach the overlay
    engine::on_global_shortcut(app, hotkey, shell::ShortcutEdge::Released);
    // A recording that heard nothing ends without "done" or "error": the phase is what counts.
    if (!road.until([&] { return road.session().phase.get() == engine::DictationState::Idle; }, 120s)) {
      std::fprintf(stderr, "dictation %d did not end\n", i);
      return 1;
    }
    road.hold(600ms);  // the overlay's hide and the clipboard restore, before the next press
    if (i % every == 0) report(i);
  }
  return 0;
}
