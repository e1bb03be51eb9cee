// Start-up, memory and idle cost of the desktop program, beside the bare shell in the same run.
//
//   tests/support/with-x.sh tests/support/with-pulse.sh build/<cfg>/bench/app/app_bench [RUNS] [IDLE_SECONDS]
//
// Each run starts this same executable three times as a child: as the bare shell (the real
// manifest and pages on the GTK shell, nothing else, as bench/shell does), as the program (run_app
// with its state, engine, tray and shortcuts) with the onboarding on screen, and as the program
// once onboarded, showing its home view. Measured from outside, on the child and all its
// descendants (WebKit's web and network processes):
//   - the time from spawning to the main page's load-finished;
//   - PSS summed from smaps_rollup once both pages have loaded and settled;
//   - on the last run, over IDLE_SECONDS (default 30) with nothing happening: CPU time
//     (utime+stime) of the whole tree, and the context switches of the main process, of its
//     main thread (/proc/PID/status) and of all its threads.
// RUNS defaults to 3. A paused process is measured over the same idle window as the floor.
// Printed beside the targets (1 s to load, 200 MB of PSS, 0.05 s of CPU per 30 s) and as a ratio
// to the bare shell.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <glib.h>

#include "app/run_app.h"
#include "bench/support/median.h"
#include "manifest/app_manifest.h"
#include "manifest/embedded_assets.h"
#include "shell/gtk/gtk_shell.h"
#include "store/settings_file.h"

extern char** environ;

namespace {

using velto::bench::median;

using Clock = std::chrono::steady_clock;

// ---- the child: the program or the bare shell, reporting page loads, quitting when stdin closes

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer data) {
  auto* shell = static_cast<velto::shell::GtkShell*>(data);
  char buffer[256];
  gsize got = 0;
  const GIOStatus status = g_io_channel_read_chars(channel, buffer, sizeof buffer, &got, nullptr);
  if ((condition & (G_IO_HUP | G_IO_ERR)) || status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
    shell->exit(0);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void instrument(velto::shell::GtkShell& shell) {
  shell.set_page_load_listener([](const std::string& label) { say("loaded " + label); });
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_channel_set_encoding(in, nullptr, nullptr);
  g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, &shell);
  g_io_channel_unref(in);
}

int host_shell(int argc, char** argv) {
  velto::shell::GtkShell shell(velto::manifest::build_app_manifest(), velto::manifest::embedded_assets(), argc, argv);
  instrument(shell);
  return shell.run();
}

// The program with its settings saying whether the onboarding is done: on a first start the
// main page shows the onboarding, as every day it shows the home view. Set each time, as the
// runs share one home.
int host_app(int argc, char** argv, bool onboarded) {
  return velto::app::run_app(argc, argv, [onboarded](velto::shell::GtkShell& shell) {
    auto config = velto::store::load_config(shell);
    config.onboarded = onboarded;
    if (auto saved = velto::store::save_config(shell, config); !saved)
      std::fprintf(stderr, "cannot save the settings: %s\n", saved.error().c_str());
    instrument(shell);
  });
}

// ---- /proc readings

std::vector<long> stat_fields(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<long> fields;
  const auto close = s.rfind(')');
  if (close == std::string::npos) return fields;
  std::istringstream rest(s.substr(close + 2));
  std::string state;
  rest >> state;
  fields.push_back(0);  // the state's place; fields[i] is stat field i + 3
  for (long v; rest >> v;) fields.push_back(v);
  return fields;
}

// The root and every descendant.
std::vector<int> tree_of(int root) {
  std::map<int, int> parent;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      const int pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      const auto f = stat_fields(pid);
      if (f.size() > 1) parent[pid] = int(f[1]);
    }
    closedir(d);
  }
  std::vector<int> tree;
  for (const auto& [pid, _] : parent) {
    int p = pid;
    while (p > 1 && p != root) p = parent.count(p) ? parent[p] : -1;
    if (p == root) tree.push_back(pid);
  }
  return tree;
}

std::string name_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string n;
  std::getline(in, n);
  return n;
}

struct Memory {
  long pss_kb = 0;
  int processes = 0;
  std::string by_name;
};

Memory tree_memory(int root) {
  Memory m;
  std::map<std::string, long> names;
  for (int pid : tree_of(root)) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(in, line);) {
      long kb = 0;
      if (std::sscanf(line.c_str(), "Pss: %ld kB", &kb) == 1) {
        m.pss_kb += kb;
        names[name_of(pid)] += kb;
        m.processes++;
      }
    }
  }
  for (const auto& [n, kb] : names) m.by_name += " " + n + ":" + std::to_string(kb / 1024) + "MB";
  return m;
}

// utime+stime, with what reaped children left behind, in clock ticks, by process.
std::map<int, long> tree_cpu(int root) {
  std::map<int, long> ticks;
  for (int pid : tree_of(root)) {
    const auto f = stat_fields(pid);
    if (f.size() > 14) ticks[pid] = f[11] + f[12] + f[13] + f[14];
  }
  return ticks;
}

// What grew between two readings by id; an id first seen in the second counts whole.
long growth(const std::map<int, long>& before, const std::map<int, long>& after) {
  long sum = 0;
  for (const auto& [pid, t] : after) {
    const auto b = before.find(pid);
    sum += t - (b == before.end() ? 0 : b->second);
  }
  return sum;
}

long switches_in(const std::string& status_path) {
  std::ifstream in(status_path);
  long sum = 0;
  for (std::string line; std::getline(in, line);) {
    long n = 0;
    if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %ld", &n) == 1 ||
        std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %ld", &n) == 1)
      sum += n;
  }
  return sum;
}

// Context switches of the main thread, and by thread of every thread of the process.
struct Switches {
  long main_thread = 0;
  std::map<int, long> threads;
};

Switches switches_of(int pid) {
  Switches s;
  const std::string base = "/proc/" + std::to_string(pid);
  s.main_thread = switches_in(base + "/status");
  if (DIR* d = opendir((base + "/task").c_str())) {
    while (dirent* e = readdir(d))
      if (const int tid = std::atoi(e->d_name); tid > 0)
        s.threads[tid] = switches_in(base + "/task/" + e->d_name + "/status");
    closedir(d);
  }
  return s;
}

// ---- the parent

struct Child {
  pid_t pid = -1;
  int out = -1, in = -1;
  std::string pending;
  std::set<std::string> loaded;
  Clock::time_point start;
  double main_ms = -1;
};

bool spawn(Child& c, const char* self, const char* role) {
  int out[2], in[2];
  if (pipe(out) != 0) return false;
  if (pipe(in) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  char* argv[] = {const_cast<char*>(self), const_cast<char*>(role), nullptr};
  c.start = Clock::now();
  const int rc = posix_spawn(&c.pid, self, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(in[0]);
  c.out = out[0];
  c.in = in[1];
  return rc == 0;
}

// Reads the child's lines until the deadline, or until done() holds.
template <typename Done>
bool pump(Child& c, Clock::time_point deadline, Done done) {
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{c.out, POLLIN, 0};
    if (poll(&p, 1, int(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(c.out, buffer, sizeof buffer);
    if (n <= 0) return false;  // the child is gone
    c.pending.append(buffer, size_t(n));
    for (size_t nl; (nl = c.pending.find('\n')) != std::string::npos;) {
      const std::string line = c.pending.substr(0, nl);
      c.pending.erase(0, nl + 1);
      if (!line.starts_with("loaded ")) continue;
      const std::string label = line.substr(7);
      if (label == "main" && c.main_ms < 0)
        c.main_ms = std::chrono::duration<double, std::milli>(Clock::now() - c.start).count();
      c.loaded.insert(label);
    }
  }
  return true;
}

void wait_idle(Child& c, double seconds) {
  const auto until = Clock::now() + std::chrono::milliseconds(long(seconds * 1000));
  pump(c, until, [] { return false; });
}

void stop(Child& c) {
  const auto tree = tree_of(c.pid);
  close(c.in);
  int status = 0;
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (waitpid(c.pid, &status, WNOHANG) == 0) {
    if (Clock::now() > until) {
      for (int pid : tree) kill(pid, SIGKILL);
      waitpid(c.pid, &status, 0);
      break;
    }
    wait_idle(c, 0.05);
    usleep(10000);  // the reading ends at once when the child has closed its end
  }
  close(c.out);
}

struct Idle {
  double cpu_s = 0;
  long main_switches = 0, all_switches = 0;  // threads that ended in the window are not counted
  std::string by_name;                       // CPU seconds by process name
};

Idle idle_window(int pid, double seconds, Child* c) {
  const long hz = sysconf(_SC_CLK_TCK);
  const auto cpu0 = tree_cpu(pid);
  const Switches s0 = switches_of(pid);
  if (c)
    wait_idle(*c, seconds);
  else
    usleep(useconds_t(seconds * 1e6));
  const auto cpu1 = tree_cpu(pid);
  const Switches s1 = switches_of(pid);
  std::map<std::string, long> names;
  for (const auto& [p, t] : cpu1) {
    const auto b = cpu0.find(p);
    names[name_of(p)] += t - (b == cpu0.end() ? 0 : b->second);
  }
  std::string by_name;
  char part[96];
  for (const auto& [n, t] : names) {
    std::snprintf(part, sizeof part, " %s:%.2fs", n.c_str(), double(t) / double(hz));
    by_name += part;
  }
  return {double(growth(cpu0, cpu1)) / double(hz), s1.main_thread - s0.main_thread, growth(s0.threads, s1.threads),
          by_name};
}

struct Sample {
  double load_ms = -1;
  Memory memory;
  Idle idle;
};

// One start: load, settle, memory, then (when asked) the idle window, then quit.
bool measure(const char* self, const char* role, double idle_s, Sample& out) {
  Child c;
  if (!spawn(c, self, role)) return false;
  const bool ok = pump(c, Clock::now() + std::chrono::seconds(60), [&] { return c.loaded.size() >= 2; });
  if (ok) {
    wait_idle(c, 1.5);  // let the pages settle before memory is taken
    out.load_ms = c.main_ms;
    out.memory = tree_memory(c.pid);
    if (idle_s > 0) out.idle = idle_window(c.pid, idle_s, &c);
  }
  stop(c);
  return ok && out.load_ms >= 0;
}

double load_average() {
  std::ifstream in("/proc/loadavg");
  double l = 0;
  in >> l;
  return l;
}

// "n/a" when the reference measured nothing.
std::string ratio(double value, double reference) {
  if (reference <= 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value / reference);
  return text;
}

struct Subject {
  const char* role;
  const char* name;
  std::vector<double> load, pss;
  Sample last;
};

void report(const Subject& a, const Subject& ref, double idle_s) {
  const double al = median(a.load), sl = median(ref.load), ap = median(a.pss), sp = median(ref.pss);
  std::printf("%s:\n", a.name);
  std::printf("  start to main page load-finished: median %.0f ms (%.2f of the 1000 ms target); ratio to the bare "
              "shell %s\n",
              al, al / 1000, ratio(al, sl).c_str());
  std::printf("  PSS with both pages loaded: median %.1f MB (%.2f of the 200 MB target); ratio to the bare shell "
              "%s;%s\n",
              ap, ap / 200, ratio(ap, sp).c_str(), a.last.memory.by_name.c_str());
  const double scale = 30.0 / idle_s;
  const Idle& ai = a.last.idle;
  const Idle& si = ref.last.idle;
  std::printf("  idle CPU, all processes: %.3f s per 30 s (%.2f of the 0.05 s target); ratio to the bare shell "
              "%s; over %.0f s:%s\n",
              ai.cpu_s * scale, ai.cpu_s * scale / 0.05, ratio(ai.cpu_s, si.cpu_s).c_str(), idle_s, ai.by_name.c_str());
  std::printf("  idle wake-ups of the main process: main thread %.2f/s, all its threads %.2f/s; ratio to the bare "
              "shell %s (main thread), %s (all threads)\n",
              ai.main_switches / idle_s, ai.all_switches / idle_s,
              ratio(double(ai.main_switches), double(si.main_switches)).c_str(),
              ratio(double(ai.all_switches), double(si.all_switches)).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // The children run with the program's own argument list and nothing of ours.
  if (argc > 1 && std::strcmp(argv[1], "--host-app") == 0) return host_app(1, argv, false);
  if (argc > 1 && std::strcmp(argv[1], "--host-app-onboarded") == 0) return host_app(1, argv, true);
  if (argc > 1 && std::strcmp(argv[1], "--host-shell") == 0) return host_shell(1, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const double idle_s = argc > 2 ? std::max(1.0, std::atof(argv[2])) : 30.0;
  // By its own name, so that the children show as app_bench rather than exe.
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) std::strcpy(self, "/proc/self/exe");
  std::printf("load average at start: %.2f; %d runs, idle window %.0f s\n", load_average(), runs, idle_s);

  Subject subjects[] = {{"--host-shell", "bare shell (the real pages, no program)", {}, {}, {}},
                        {"--host-app", "program on first start (onboarding on screen)", {}, {}, {}},
                        {"--host-app-onboarded", "program once onboarded (home view)", {}, {}, {}}};
  for (int i = 0; i < runs; ++i) {
    const bool last = i + 1 == runs;
    std::printf("run %d:", i + 1);
    for (Subject& s : subjects) {
      Sample sample;
      if (!measure(self, s.role, last ? idle_s : 0, sample)) {
        std::fprintf(stderr, "\nrun %d: %s failed\n", i + 1, s.name);
        return 1;
      }
      s.load.push_back(sample.load_ms);
      s.pss.push_back(sample.memory.pss_kb / 1024.0);
      if (last) s.last = sample;
      std::printf(" %s %.0f ms, %.1f MB over %d processes;", s.role + 7, sample.load_ms, sample.memory.pss_kb / 1024.0,
                  sample.memory.processes);
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  // The floor: a process that only waits, over a window of the same length.
  const pid_t paused = fork();
  if (paused == 0) {
    for (;;) pause();
  }
  const Idle floor = idle_window(paused, idle_s, nullptr);
  kill(paused, SIGKILL);
  waitpid(paused, nullptr, 0);

  const Subject& ref = subjects[0];
  std::printf(
      "%s: main page after %.0f ms; PSS %.1f MB;%s\n  idle CPU %.3f s per 30 s; over %.0f s:%s\n  idle wake-ups %.2f/s "
      "(main thread), %.2f/s (all threads)\n",
      ref.name, median(ref.load), median(ref.pss), ref.last.memory.by_name.c_str(), ref.last.idle.cpu_s * 30 / idle_s,
      idle_s, ref.last.idle.by_name.c_str(), ref.last.idle.main_switches / idle_s, ref.last.idle.all_switches / idle_s);
  report(subjects[1], ref, idle_s);
  report(subjects[2], ref, idle_s);
  std::printf("paused process over the same window: CPU %.3f s, wake-ups %.2f/s\n", floor.cpu_s * 30 / idle_s,
              floor.main_switches / idle_s);
  std::printf("load average at end: %.2f\n", load_average());
  return 0;
}
