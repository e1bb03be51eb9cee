// Start-up time and memory of a program on the real shell.
//
//   with-x.sh shell_startup_bench [RUNS]
//
// Starts the program RUNS times (default 5). Each run is this same executable with --host: the
// real manifest and pages on the GTK shell. Measured: the time from spawning the process to
// the main page's load-finished, and, once both pages have loaded and settled, the PSS and RSS
// of the program and all its descendants (the WebKit web and network processes, the sandbox's
// helpers) summed. Printed with the ratio to the targets (1 s; 250 MB of PSS).
#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>

#include "manifest/app_manifest.h"
#include "manifest/embedded_assets.h"
#include "shell/gtk/gtk_shell.h"

extern char** environ;

namespace {

struct Memory {
  long pss_kb = 0, rss_kb = 0;
  int processes = 0;
  std::map<std::string, long> names;  // PSS in kB by process name
};

int parent_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = s.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(s.substr(close + 2));
  char state;
  int ppid = -1;
  rest >> state >> ppid;
  return ppid;
}

std::string name_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string n;
  std::getline(in, n);
  return n;
}

// This process and every descendant, summed from smaps_rollup.
Memory tree_memory(int root) {
  std::map<int, int> parent;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      const int pid = std::atoi(e->d_name);
      if (pid > 0) parent[pid] = parent_of(pid);
    }
    closedir(d);
  }
  Memory m;
  for (const auto& [pid, _] : parent) {
    int p = pid;
    while (p > 1 && p != root) p = parent.count(p) ? parent[p] : -1;
    if (p != root) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    bool counted = false;
    for (std::string line; std::getline(in, line);) {
      long kb = 0;
      if (std::sscanf(line.c_str(), "Pss: %ld kB", &kb) == 1) {
        m.pss_kb += kb;
        m.names[name_of(pid)] += kb;
        counted = true;
      }
      if (std::sscanf(line.c_str(), "Rss: %ld kB", &kb) == 1) m.rss_kb += kb;
    }
    if (counted) m.processes++;
  }
  return m;
}

int host(int argc, char** argv) {
  velto::shell::GtkShell shell(velto::manifest::build_app_manifest(), velto::manifest::embedded_assets(), argc, argv);
  std::set<std::string> loaded;
  shell.set_page_load_listener([&](const std::string& label) {
    if (label == "main") std::printf("loaded main\n"), std::fflush(stdout);
    loaded.insert(label);
    if (loaded.size() == 2) {
      // Let the pages settle before memory is taken.
      g_timeout_add(
          1500,
          [](gpointer data) -> gboolean {
            auto* s = static_cast<velto::shell::GtkShell*>(data);
            const Memory m = tree_memory(getpid());
            std::printf("memory %ld %ld %d", m.pss_kb, m.rss_kb, m.processes);
            for (const auto& [n, c] : m.names) std::printf(" %s:%ldMB", n.c_str(), c / 1024);
            std::printf("\n");
            std::fflush(stdout);
            s->exit(0);
            return G_SOURCE_REMOVE;
          },
          &shell);
    }
  });
  return shell.run();
}

struct Run {
  double load_ms = -1;
  Memory memory;
  std::string processes;
};

Run run_once(const char* self) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  char arg1[] = "--host";
  char* argv[] = {const_cast<char*>(self), arg1, nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  Run run;
  if (rc != 0) return run;
  FILE* out = fdopen(fds[0], "r");
  char line[4096];
  while (std::fgets(line, sizeof line, out)) {
    std::string l = line;
    if (l.starts_with("loaded main"))
      run.load_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (l.starts_with("memory ")) {
      std::istringstream in(l.substr(7));
      in >> run.memory.pss_kb >> run.memory.rss_kb >> run.memory.processes;
      std::getline(in, run.processes);
    }
  }
  std::fclose(out);
  int status = 0;
  waitpid(pid, &status, 0);
  return run;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--host") return host(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<double> load, pss, rss;
  std::string processes;
  for (int i = 0; i < runs; ++i) {
    const Run r = run_once("/proc/self/exe");
    if (r.load_ms < 0 || r.memory.pss_kb == 0) {
      std::fprintf(stderr, "run %d failed\n", i + 1);
      return 1;
    }
    load.push_back(r.load_ms);
    pss.push_back(r.memory.pss_kb / 1024.0);
    rss.push_back(r.memory.rss_kb / 1024.0);
    processes = r.processes;
    std::printf("run %d: main page loaded after %.0f ms; PSS %.1f MB, RSS %.1f MB over %d processes\n", i + 1,
                r.load_ms, r.memory.pss_kb / 1024.0, r.memory.rss_kb / 1024.0, r.memory.processes);
  }
  std::printf("PSS by process (last run):%s\n", processes.c_str());
  const double l = median(load), p = median(pss), r = median(rss);
  std::printf("start to main page load-finished: median %.0f ms (%.2f of the 1000 ms target)\n", l, l / 1000);
  std::printf("memory with both pages loaded: median PSS %.1f MB (%.2f of the 250 MB target), RSS %.1f MB\n", p,
              p / 250, r);
  return 0;
}
