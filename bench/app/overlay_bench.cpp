// The overlay as the user sees it, on a private desktop, beside references measured in the same run:
//
//   tests/support/with-x.sh [--compositor picom | --no-compositor] --screen 3840x2160x24
//     tests/support/with-pulse.sh build/<cfg>/bench/app/overlay_bench [PRESSES] [LISTEN_SECONDS] [SCALES]
//
// Each scale factor of SCALES (default "1,2", given to the program as GDK_SCALE) is one case:
// Starts the program (onboarded, its main window minimized so only the desktop lies behind the
// overlay) and presses Alt+Space through XTest PRESSES times (default 20, the first right after
// the start), reading the screen where the overlay sits every couple of milliseconds:
//   - first press after a fresh start: the same first frame for a press made as soon as the main
//     window shows, over 5 fresh starts (each its own data folder), beside the later presses;
//   - first frame: key down to the first picture of the "listening" pill (its surface at least
//     half way in and the accent's blue of its elapsed time); the reference is a plain X client
//     that maps a drawn window of the same size on its own grab of a key;
//   - bad frames: after that first picture, for the next second, any picture without the pill
//     (blank) or with another phase (stale), and before it any picture of another phase;
//   - CPU while listening: one hold of LISTEN_SECONDS (default 30), utime+stime of the program and
//     its web processes, the X server and the compositor, beside the same tree idle as long; of
//     it the thread that takes the microphone's blocks, and how often it wakes (the test
//     microphone, a null sink's monitor fed at 20 ms, delivers every 5 ms, with speech looping
//     into it); the reference is a trivial page of 22 bars set 30 times a second through the
//     overlay's own pixel path (overlay_reference), the same X server and compositor, as long;
//   - PSS of the web processes after the presses, beside before the first.
// VELTO_BENCH_PROGRAM names another build of the program to measure instead (a build before a
// change, run right before or after this one).
// Printed beside the targets: 150 ms median and 300 ms worst, 0 bad frames, 3 s per 30 s.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

#ifndef VELTO_OVERLAY_REFERENCE
#define VELTO_OVERLAY_REFERENCE "overlay_reference"
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool wait_until(const std::function<bool()>& cond, Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  while (!cond()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

std::optional<Window> find(::Display* d, Window parent, const std::string& wanted) {
  Window root, up, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, parent, &root, &up, &kids, &n)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(d, kids[i], &name) && name) {
      if (wanted == name) found = kids[i];
      XFree(name);
    }
    if (!found) found = find(d, kids[i], wanted);
  }
  if (kids) XFree(kids);
  return found;
}

bool viewable(::Display* d, Window w) {
  XWindowAttributes a{};
  return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

struct Rect {
  int x, y, w, h;
};
Rect geometry(::Display* d, Window w) {
  XWindowAttributes a{};
  XGetWindowAttributes(d, w, &a);
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return {x, y, a.width, a.height};
}

// What the screen shows in a rectangle, 0xRRGGBB.
std::vector<uint32_t> grab(::Display* d, const Rect& r) {
  std::vector<uint32_t> out;
  XImage* img = XGetImage(d, DefaultRootWindow(d), r.x, r.y, r.w, r.h, AllPlanes, ZPixmap);
  if (!img) return out;
  out.reserve(size_t(r.w) * r.h);
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x) out.push_back(XGetPixel(img, x, y) & 0xffffff);
  XDestroyImage(img);
  return out;
}

enum class Look { Desktop, Listening, Other, Partial };

// The pill in a picture: its surface spot (top middle, where no phase draws) and the accent's
// blue of the elapsed time.
Look look(const std::vector<uint32_t>& px, const Rect& r, uint32_t desktop) {
  if (px.empty()) return Look::Desktop;
  const int desk = (desktop >> 16) & 0xff;
  const uint32_t spot = px[size_t(6) * r.w + r.w / 2];
  const int s = (spot >> 16) & 0xff;
  int blue = 0, differ = 0;
  for (uint32_t v : px) {
    const int cr = (v >> 16) & 0xff, cg = (v >> 8) & 0xff, cb = v & 0xff;
    blue += cb > cr + 50 && cb > cg + 20;
    differ += v != desktop;
  }
  if (differ < 20) return Look::Desktop;
  // Half way from the desktop to the surface (254 at 82 %, or opaque without a compositor).
  const bool surface = s >= desk + (254 - desk) * 0.82 / 2 - 2;
  if (!surface) return Look::Partial;
  return blue >= 8 ? Look::Listening : Look::Other;
}

// ---- process accounting

std::map<pid_t, std::pair<pid_t, std::string>> processes() {
  std::map<pid_t, std::pair<pid_t, std::string>> out;
  DIR* dir = opendir("/proc");
  while (dirent* e = dir ? readdir(dir) : nullptr) {
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    out[pid] = {ppid, line.substr(open + 1, close - open - 1)};
  }
  if (dir) closedir(dir);
  return out;
}

std::vector<pid_t> tree(pid_t root) {
  const auto all = processes();
  std::vector<pid_t> out{root};
  for (size_t i = 0; i < out.size(); ++i)
    for (const auto& [pid, info] : all)
      if (info.first == out[i]) out.push_back(pid);
  return out;
}

// The processes of these names that the desktop this runs on started: children of one of this
// process's ancestors (other desktops may run on the same machine).
std::vector<pid_t> named(const std::vector<std::string>& names) {
  const auto all = processes();
  std::vector<pid_t> ancestors;
  for (pid_t p = getppid(); p > 1;) {
    ancestors.push_back(p);
    auto it = all.find(p);
    if (it == all.end()) break;
    p = it->second.first;
  }
  std::vector<pid_t> out;
  for (const auto& [pid, info] : all)
    if (std::find(names.begin(), names.end(), info.second) != names.end() &&
        std::find(ancestors.begin(), ancestors.end(), info.first) != ancestors.end())
      out.push_back(pid);
  return out;
}

double cpu_seconds(const std::vector<pid_t>& pids) {
  double ticks = 0;
  for (pid_t pid : pids) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 15 && rest >> field; ++i)
      if (i == 14 || i == 15) ticks += std::atof(field.c_str());
  }
  return ticks / double(sysconf(_SC_CLK_TCK));
}

// The CPU seconds and voluntary switches of the process's threads of this name (libpulse calls
// the thread that takes the microphone's blocks "threaded-ml").
struct ThreadUse {
  double seconds = 0;
  long wakeups = 0;
};
ThreadUse thread_use(pid_t pid, const std::string& name) {
  ThreadUse use;
  const std::string task = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(task.c_str());
  while (dirent* e = dir ? readdir(dir) : nullptr) {
    const pid_t tid = std::atoi(e->d_name);
    if (tid <= 0) continue;
    const std::string at = task + "/" + e->d_name;
    std::ifstream comm_file(at + "/comm");
    std::string comm;
    std::getline(comm_file, comm);
    if (comm != name) continue;
    std::ifstream in(at + "/stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 15 && rest >> field; ++i)
      if (i == 14 || i == 15) use.seconds += std::atof(field.c_str()) / double(sysconf(_SC_CLK_TCK));
    std::ifstream status(at + "/status");
    for (std::string key; status >> key;)
      if (key == "voluntary_ctxt_switches:") {
        long n = 0;
        status >> n;
        use.wakeups += n;
      }
  }
  if (dir) closedir(dir);
  return use;
}

double pss_mb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  double kb = 0;
  while (in >> key) {
    if (key == "Pss:") {
      in >> kb;
      break;
    }
  }
  return kb / 1024;
}

struct Pss {
  double largest_web = 0, web = 0, all = 0;
};
Pss pss(pid_t program) {
  Pss p;
  const auto all = processes();
  for (pid_t pid : tree(program)) {
    const double mb = pss_mb(pid);
    p.all += mb;
    auto it = all.find(pid);
    if (it != all.end() && it->second.second.find("WebKitWebProces") != std::string::npos) {
      p.web += mb;
      p.largest_web = std::max(p.largest_web, mb);
    }
  }
  return p;
}

void key(::Display* d, KeySym ks, bool down) {
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, ks), down, CurrentTime);
  XFlush(d);
}

struct Stats {
  double median = 0, worst = 0;
};
Stats stats(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.back()};
}

// A plain client's drawn window of the pill's size, mapped on its own grab of Alt+F9.
std::vector<double> reference_first_frames(::Display* keyboard, int presses, const Rect& at) {
  ::Display* d = XOpenDisplay(nullptr);
  const Window root = DefaultRootWindow(d);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.background_pixel = 0x3366cc;
  const Window w = XCreateWindow(d, root, at.x, at.y, at.w, at.h, 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel, &attrs);
  XGrabKey(d, XKeysymToKeycode(d, XK_F9), Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
  XSync(d, False);
  std::vector<double> out;
  for (int i = 0; i < presses; ++i) {
    key(keyboard, XK_Alt_L, true);
    key(keyboard, XK_F9, true);
    const auto t0 = Clock::now();
    XEvent e;
    do XNextEvent(d, &e);
    while (e.type != KeyPress);
    XMapRaised(d, w);
    XFlush(d);
    if (wait_until(
            [&] {
              auto px = grab(keyboard, {at.x + at.w / 2, at.y + at.h / 2, 1, 1});
              return !px.empty() && px[0] == 0x3366cc;
            },
            5s))
      out.push_back(ms(Clock::now() - t0));
    key(keyboard, XK_F9, false);
    key(keyboard, XK_Alt_L, false);
    XUnmapWindow(d, w);
    XSync(d, False);
    wait_until(
        [&] {
          auto px = grab(keyboard, {at.x + at.w / 2, at.y + at.h / 2, 1, 1});
          return !px.empty() && px[0] != 0x3366cc;
        },
        5s);
  }
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  return out;
}

// The CPU seconds of the reference page's tree, the X server and the compositor over seconds,
// with the reference where the overlay shows (logical pixels); a negative figure if it did not
// come up.
double reference_cpu(const Rect& logical, int scale, int seconds, const std::vector<pid_t>& desktop_pids) {
  velto::test::ChildOptions options;
  options.pipe_stdin = false;
  options.merge_stderr = true;
  options.env.push_back("GDK_SCALE=" + std::to_string(scale));
  velto::test::ChildProcess ref({VELTO_OVERLAY_REFERENCE, std::to_string(logical.x), std::to_string(logical.y),
                                 std::to_string(logical.w), std::to_string(logical.h)},
                                options);
  if (!ref.read_until([](const std::string& l) { return l == "[reference] drawn"; }, 60s)) return -1;
  auto cpu = [&] {
    auto pids = tree(ref.pid());
    pids.insert(pids.end(), desktop_pids.begin(), desktop_pids.end());
    return cpu_seconds(pids);
  };
  const double start = cpu();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double used = cpu() - start;
  ref.kill_now();
  return used;
}

int run_case(::Display* d, int scale, int presses, int listen_seconds);

// One press of Alt+Space, watched until a second after the first picture of the listening pill
// (at most 3 s); the hotkey stays held.
struct Press {
  std::optional<double> drawn;  // ms from key down
  int bad = 0;
  bool shown = false;
};
Press press_once(::Display* d, Window overlay) {
  key(d, XK_Alt_L, true);
  key(d, XK_space, true);
  const auto t0 = Clock::now();
  Press p;
  Rect r{};
  uint32_t desktop = 0;
  const auto end = t0 + 3s;
  std::optional<Clock::time_point> watch_until;
  while (Clock::now() < (watch_until ? *watch_until : end)) {
    if (!viewable(d, overlay)) {
      if (p.drawn) ++p.bad;  // gone while held
      std::this_thread::sleep_for(1ms);
      continue;
    }
    p.shown = true;
    // Read each time: the window manager may still move a window it has just mapped.
    const Rect now = geometry(d, overlay);
    if (!r.w || now.x != r.x || now.y != r.y) {
      r = now;
      auto left = grab(d, {r.x - 6, r.y + r.h / 2, 1, 1});
      desktop = left.empty() ? 0 : left[0];
    }
    r = now;
    const Look l = look(grab(d, r), r, desktop);
    if (l == Look::Listening && !p.drawn) {
      p.drawn = ms(Clock::now() - t0);
      watch_until = Clock::now() + 1s;
    } else if (p.drawn && l != Look::Listening) {
      ++p.bad;
    } else if (!p.drawn && l == Look::Other) {
      ++p.bad;
    }
    std::this_thread::sleep_for(2ms);
  }
  return p;
}

void release(::Display* d, Window overlay) {
  key(d, XK_space, false);
  key(d, XK_Alt_L, false);
  wait_until([&] { return !viewable(d, overlay); }, 60s);
}

// The program on a desktop of its own data folder (onboarded), once its main window shows.
struct Started {
  std::unique_ptr<velto::test::ChildProcess> program;
  Window main = 0, overlay = 0;
};
std::optional<Started> start_program(::Display* d, const fs::path& home, int scale) {
  fs::create_directories(home / "app.karnu.velto");
  std::ofstream(home / "app.karnu.velto" / "config.json") << R"({"userName":"Ada","onboarded":true})";
  velto::test::ChildOptions options;
  options.pipe_stdin = false;
  options.merge_stderr = true;
  options.env.push_back("XDG_DATA_HOME=" + home.string());
  options.env.push_back("GDK_SCALE=" + std::to_string(scale));
  // Another build of the program, to set its figures beside these on the same machine.
  const char* other = std::getenv("VELTO_BENCH_PROGRAM");
  Started s;
  s.program = std::make_unique<velto::test::ChildProcess>(
      std::vector<std::string>{other && *other ? other : VELTO_PROGRAM}, options);
  std::optional<Window> main, overlay;
  if (!wait_until(
          [&] {
            main = find(d, DefaultRootWindow(d), "Velto");
            overlay = find(d, DefaultRootWindow(d), "Velto Overlay");
            return main && overlay && viewable(d, *main);
          },
          90s))
    return std::nullopt;
  s.main = *main;
  s.overlay = *overlay;
  return s;
}

constexpr int kFreshStarts = 5;

}  // namespace

int main(int argc, char** argv) {
  const int presses = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
  const int listen_seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
  std::vector<int> scales;
  std::istringstream list(argc > 3 ? argv[3] : "1,2");
  for (std::string item; std::getline(list, item, ',');)
    if (std::atoi(item.c_str()) >= 1) scales.push_back(std::atoi(item.c_str()));
  ::Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "cannot open the X display\n");
    return 1;
  }
  XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  int status = 0;
  for (int scale : scales) status |= run_case(d, scale, presses, listen_seconds);
  XCloseDisplay(d);
  return status;
}

namespace {

int run_case(::Display* d, int scale, int presses, int listen_seconds) {
  const bool composited = XGetSelectionOwner(d, XInternAtom(d, "_NET_WM_CM_S0", False)) != 0;
  const char* compositor = !composited ? "none" : named({"picom"}).empty() ? "xcompmgr" : "picom";
  std::printf("\n== scale factor %d ==\n", scale);
  std::fflush(stdout);

  // The first press right after each of a few fresh starts, as soon as the main window shows.
  std::vector<double> fresh;
  int fresh_missing = 0;
  for (int i = 0; i < kFreshStarts; ++i) {
    const fs::path at = fs::temp_directory_path() / ("velto-overlay-fresh-" + std::to_string(std::random_device{}()));
    auto started = start_program(d, at, scale);
    if (!started) {
      std::fprintf(stderr, "the program did not come up\n");
      return 1;
    }
    const Press p = press_once(d, started->overlay);
    release(d, started->overlay);
    if (p.drawn)
      fresh.push_back(*p.drawn);
    else
      ++fresh_missing;
    std::printf("fresh start %d, first press: first listening frame %s ms\n", i + 1,
                p.drawn ? std::to_string(int(*p.drawn)).c_str() : "never");
    std::fflush(stdout);
    started->program->kill_now();
    wait_until([&] { return !find(d, DefaultRootWindow(d), "Velto"); }, 30s);
    std::error_code ec;
    fs::remove_all(at, ec);
  }

  const fs::path home = fs::temp_directory_path() / ("velto-overlay-bench-" + std::to_string(std::random_device{}()));
  auto started = start_program(d, home, scale);
  if (!started) {
    std::fprintf(stderr, "the program did not come up\n");
    return 1;
  }
  velto::test::ChildProcess& program = *started->program;
  const std::optional<Window> main = started->main, overlay = started->overlay;
  std::system(("xdotool windowminimize --sync " + std::to_string(*main)).c_str());
  wait_until([&] { return !viewable(d, *main); }, 10s);
  const std::vector<pid_t> desktop_pids = named({"Xvfb", "xcompmgr", "picom"});

  std::vector<double> first;
  int bad = 0, missing = 0;
  Pss before{};
  bool before_read = false;
  for (int i = 0; i < presses; ++i) {
    const Press p = press_once(d, *overlay);
    if (p.drawn)
      first.push_back(*p.drawn);
    else
      ++missing;
    bad += p.bad;
    std::printf("press %2d: first listening frame %s ms, bad frames %d%s\n", i + 1,
                p.drawn ? std::to_string(int(*p.drawn)).c_str() : "never", p.bad,
                p.shown ? "" : " (the window was never mapped)");
    std::fflush(stdout);
    release(d, *overlay);
    if (!before_read) {
      before = pss(program.pid());
      before_read = true;
    }
  }
  const Pss after = pss(program.pid());

  // Listening, against the same tree idle, as long each.
  auto tree_cpu = [&] {
    auto pids = tree(program.pid());
    pids.insert(pids.end(), desktop_pids.begin(), desktop_pids.end());
    return cpu_seconds(pids);
  };
  const double idle0 = tree_cpu();
  std::this_thread::sleep_for(std::chrono::seconds(listen_seconds));
  const double idle = tree_cpu() - idle0;
  key(d, XK_Alt_L, true);
  key(d, XK_space, true);
  wait_until([&] { return viewable(d, *overlay); }, 10s);
  const double listen0 = tree_cpu();
  const double desk0 = cpu_seconds(desktop_pids);
  const ThreadUse sound0 = thread_use(program.pid(), "threaded-ml");
  std::this_thread::sleep_for(std::chrono::seconds(listen_seconds));
  const double listening = tree_cpu() - listen0;
  const double desk = cpu_seconds(desktop_pids) - desk0;
  const ThreadUse sound1 = thread_use(program.pid(), "threaded-ml");
  key(d, XK_space, false);
  key(d, XK_Alt_L, false);
  wait_until([&] { return !viewable(d, *overlay); }, 60s);

  // The reference client where the overlay was.
  const Rect at = geometry(d, *overlay);
  const Stats ref = stats(reference_first_frames(d, presses, at));
  const Stats got = stats(first);
  const double per30 = 30.0 / listen_seconds;
  const Pss after_pss = after;
  program.kill_now();
  // The trivial page through the same pixel path, once the program is gone.
  const double reference = reference_cpu({at.x / scale, at.y / scale, at.w / scale, at.h / scale}, scale,
                                         listen_seconds, desktop_pids);
  std::printf("\ncompositor: %s, scale factor %d, %d presses\n", compositor, scale, presses);
  std::printf("first listening frame: median %.0f ms, worst %.0f ms, never drawn %d  (target 150 / 300 ms; "
              "reference client %.0f / %.0f ms)\n",
              got.median, got.worst, missing, ref.median, ref.worst);
  const Stats after_start = stats(fresh);
  std::printf("first press right after a fresh start (%d starts): median %.0f ms, worst %.0f ms, never drawn %d  "
              "(later presses above: median %.0f ms)\n",
              kFreshStarts, after_start.median, after_start.worst, fresh_missing, got.median);
  std::printf("blank or stale frames: %d  (target 0)\n", bad);
  std::printf("CPU while listening: %.2f s per 30 s, of it X server and compositor %.2f s, the sound thread %.2f s "
              "woken %.0f times a second  (target 3; idle %.2f)\n",
              listening * per30, desk * per30, (sound1.seconds - sound0.seconds) * per30,
              double(sound1.wakeups - sound0.wakeups) / listen_seconds, idle * per30);
  if (reference > 0)
    std::printf("  beside a trivial page through the same pixel path: %.2f s per 30 s, ratio %.2f  (target 1.2)\n",
                reference * per30, listening / reference);
  else
    std::printf("  the trivial page's reference did not come up\n");
  std::printf("PSS after %d shows: largest web process %.0f MB, web processes %.0f MB, tree %.0f MB  "
              "(after one show: %.0f, %.0f, %.0f MB)\n",
              presses, after_pss.largest_web, after_pss.web, after_pss.all, before.largest_web, before.web, before.all);
  std::fflush(stdout);
  std::error_code ec;
  fs::remove_all(home, ec);
  return 0;
}

}  // namespace
