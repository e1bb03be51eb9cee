// Start-up as the user sees it, beside a minimal GTK+WebKitGTK program in the same run:
//
//   tests/support/with-x.sh tests/support/with-pulse.sh build/<cfg>/bench/app/startup_bench [ROUNDS]
//
// ROUNDS (default 3) rounds, each starting the program (onboarded, its home view) and then the
// reference (page_idle_bench's minimal window: a GTK window holding a WebKit view of a static
// page). Measured from spawning to a settled picture: the screen where the window named "Velto"
// sits is read every few milliseconds once it is mapped, and the picture has settled at its last
// change before two seconds without one; the time it was first mapped is printed beside (the
// reference maps at once and fills in its page, the program maps once its pages are ready).
// Printed per round and as medians, with the program's
// ratio to the reference (the target is at most 1). VELTO_BENCH_PROGRAM names another build of
// the program to measure instead.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/median.h"
#include "support/child_process.h"

namespace {

using velto::bench::median;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The managed, mapped window of that title, and where it is.
struct Placed {
  Window window = 0;
  int x = 0, y = 0, w = 0, h = 0;
};
std::optional<Placed> mapped_window(::Display* d, const std::string& wanted) {
  Atom type;
  int format;
  unsigned long n = 0, after;
  unsigned char* data = nullptr;
  std::optional<Placed> out;
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST", False), 0, 4096, False, XA_WINDOW,
                         &type, &format, &n, &after, &data) != Success ||
      !data)
    return out;
  const auto* list = reinterpret_cast<Window*>(data);
  for (unsigned long i = 0; i < n && !out; ++i) {
    unsigned char* name = nullptr;
    unsigned long length = 0;
    if (XGetWindowProperty(d, list[i], XInternAtom(d, "_NET_WM_NAME", False), 0, 256, False,
                           XInternAtom(d, "UTF8_STRING", False), &type, &format, &length, &after, &name) == Success &&
        name) {
      XWindowAttributes a{};
      if (wanted == reinterpret_cast<char*>(name) && XGetWindowAttributes(d, list[i], &a) &&
          a.map_state == IsViewable) {
        Window child;
        Placed p{list[i], 0, 0, a.width, a.height};
        XTranslateCoordinates(d, list[i], DefaultRootWindow(d), 0, 0, &p.x, &p.y, &child);
        out = p;
      }
      XFree(name);
    }
  }
  XFree(data);
  return out;
}

// A digest of what the screen shows in the window's place.
uint64_t picture(::Display* d, const Placed& p) {
  const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
  const int x = std::max(0, p.x), y = std::max(0, p.y);
  const int w = std::min(p.w, sw - x), h = std::min(p.h, sh - y);
  if (w <= 0 || h <= 0) return 0;
  XImage* img = XGetImage(d, DefaultRootWindow(d), x, y, w, h, AllPlanes, ZPixmap);
  if (!img) return 0;
  uint64_t hash = 1469598103934665603ull;
  for (int yy = 0; yy < h; ++yy)
    for (int xx = 0; xx < w; ++xx) hash = (hash ^ (XGetPixel(img, xx, yy) & 0xffffff)) * 1099511628211ull;
  XDestroyImage(img);
  return hash ^ (uint64_t(p.x) << 48) ^ (uint64_t(p.y) << 32) ^ (uint64_t(w) << 16) ^ uint64_t(h);
}

// Spawn to the window "Velto" mapped and to its settled picture, in ms; none when it never showed.
struct Settled {
  double mapped = 0, settled = 0;
};
std::optional<Settled> settle(::Display* d, const std::vector<std::string>& argv, const fs::path& home) {
  velto::test::ChildOptions options;
  options.merge_stderr = true;
  options.env.push_back("XDG_DATA_HOME=" + home.string());
  options.env.push_back("NO_AT_BRIDGE=1");
  const auto spawned = Clock::now();
  velto::test::ChildProcess child(argv, options);
  std::optional<double> last_change, mapped;
  uint64_t last = 0;
  const auto give_up = spawned + 60s;
  while (Clock::now() < give_up) {
    if (auto p = mapped_window(d, "Velto")) {
      if (!mapped) mapped = ms(Clock::now() - spawned);
      const uint64_t now = picture(d, *p);
      if (now != last) {
        last = now;
        last_change = ms(Clock::now() - spawned);
      } else if (last_change && ms(Clock::now() - spawned) - *last_change > 2000) {
        break;
      }
    }
    std::this_thread::sleep_for(5ms);
  }
  child.close_stdin();
  child.kill_now();
  // Gone before the next start, so that its window is not taken for the next one's.
  const auto gone = Clock::now() + 20s;
  while (mapped_window(d, "Velto") && Clock::now() < gone) std::this_thread::sleep_for(20ms);
  if (!last_change) return std::nullopt;
  return Settled{*mapped, *last_change};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  ::Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "no X display: run under tests/support/with-x.sh\n");
    return 1;
  }
  XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  const char* other = std::getenv("VELTO_BENCH_PROGRAM");
  const std::string program = other && *other ? other : VELTO_PROGRAM;
  std::vector<double> velto, reference, velto_mapped, reference_mapped;
  for (int i = 0; i < rounds; ++i) {
    const fs::path home = fs::temp_directory_path() / ("velto-startup-" + std::to_string(std::random_device{}()));
    fs::create_directories(home / "app.karnu.velto");
    std::ofstream(home / "app.karnu.velto" / "config.json") << R"({"userName":"Ada","onboarded":true})";
    const auto a = settle(d, {program}, home);
    const auto b = settle(d, {VELTO_REFERENCE, "--reference"}, home);
    std::error_code ec;
    fs::remove_all(home, ec);
    if (!a || !b) {
      std::fprintf(stderr, "round %d: %s never showed\n", i + 1, a ? "the reference" : "the program");
      return 1;
    }
    velto.push_back(a->settled);
    reference.push_back(b->settled);
    velto_mapped.push_back(a->mapped);
    reference_mapped.push_back(b->mapped);
    std::printf("round %d: program %.0f ms (mapped at %.0f), minimal GTK+WebKitGTK program %.0f ms (mapped at %.0f)\n",
                i + 1, a->settled, a->mapped, b->settled, b->mapped);
    std::fflush(stdout);
  }
  const double v = median(velto), r = median(reference);
  std::printf("spawn to the window mapped: program median %.0f ms, minimal GTK+WebKitGTK program %.0f ms\n",
              median(velto_mapped), median(reference_mapped));
  std::printf("spawn to a settled picture: program median %.0f ms, minimal GTK+WebKitGTK program %.0f ms: %.2fx "
              "(target at most 1)\n",
              v, r, r > 0 ? v / r : 0.0);
  XCloseDisplay(d);
  return 0;
}
