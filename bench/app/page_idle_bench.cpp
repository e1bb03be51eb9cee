// What each view of the main window costs while nobody touches it, beside a minimal GTK+WebKit
// window showing a static page, measured in the same run:
//
//   tests/support/with-x.sh tests/support/with-pulse.sh build/<cfg>/bench/app/page_idle_bench [SECONDS]
//
// Each subject starts afresh: the reference (this executable as a bare GTK window with a WebKit
// view on the same software painting path as the main window, showing a heading and a
// paragraph, and the same with a focused text field whose caret blinks), and the program
// (through the page probe) on the onboarding's name step, its all-set step, the home view and
// the settings view; the name step once more with GTK's gtk-cursor-blink off (WebKitGTK reads
// that setting and gtk-cursor-blink-time, not gtk-cursor-blink-timeout). Once the view is on screen with the focus and
// has settled (an overlay scroll bar fades out a few seconds after its view appears), the CPU time (utime+stime from
// /proc) of the program's tree (the shell and its web processes) and of the desktop's X server and compositor is read
// over SECONDS (default 20); then a window of ours takes the focus and the same is read again. Printed per subject as
// seconds per 30 s, and as a ratio to the reference and to the 0.5 s target. VELTO_PAGE_PROBE in the environment names
// another build of the page probe to measure (an earlier one, to compare).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dirent.h>
#include <unistd.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using velto::test::ChildOptions;
using velto::test::ChildProcess;

namespace {

// ---- the reference child: a window and a static page, nothing else

constexpr const char* kReferencePage = "<html><body style='font-family:sans-serif;background:#f6f4f1;padding:40px'>"
                                       "<h1>How should I call you?</h1><p>Just your first name.</p></body></html>";
constexpr const char* kReferenceCaretPage =
    "<html><body style='font-family:sans-serif;background:#f6f4f1;padding:40px'>"
    "<h1>How should I call you?</h1><p>Just your first name.</p><input autofocus placeholder='Your "
    "name'></body></html>";

int host_reference(int argc, char** argv, const char* page) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Velto");
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 680);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_object_unref(settings);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                     if (e == WEBKIT_LOAD_FINISHED) {
                       std::printf("[probe] loaded main\n");
                       std::fflush(stdout);
                     }
                   }),
                   nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(
      in, GIOCondition(G_IO_HUP | G_IO_ERR),
      +[](GIOChannel*, GIOCondition, gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_widget_show_all(window);
  std::printf("[probe] started\n");
  std::fflush(stdout);
  gtk_main();
  return 0;
}

// ---- /proc

struct Stat {
  int ppid = 0;
  long ticks = 0;  // utime+stime, with what reaped children left behind
  std::string name;
};

std::optional<Stat> stat_of(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s;
  try {
    s.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return std::nullopt;  // the process ended while it was read
  }
  const auto open = s.find('('), close = s.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  Stat st;
  st.name = s.substr(open + 1, close - open - 1);
  std::istringstream rest(s.substr(close + 2));
  std::string state;
  rest >> state;
  std::vector<long> f;  // f[i] is field i + 4
  for (long v; rest >> v;) f.push_back(v);
  if (f.size() < 14) return std::nullopt;
  st.ppid = int(f[0]);
  st.ticks = f[10] + f[11] + f[12] + f[13];
  return st;
}

std::map<int, Stat> all_processes() {
  std::map<int, Stat> out;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d))
      if (const int pid = std::atoi(e->d_name); pid > 0)
        if (auto st = stat_of(pid)) out[pid] = *st;
    closedir(d);
  }
  return out;
}

bool descends(const std::map<int, Stat>& all, int pid, int root) {
  for (int p = pid; p > 1;) {
    if (p == root) return true;
    const auto it = all.find(p);
    if (it == all.end()) return false;
    p = it->second.ppid;
  }
  return false;
}

// Ticks by group: "shell" for the child itself, "web" for the rest of its tree (WebKit's web and
// network processes and their sandbox), "desktop" for the X server and the compositor that the
// desktop script started beside this bench (children of one of our ancestors, so that other
// desktops on the machine are left out).
struct Reading {
  std::map<int, long> shell, web, desktop;
};

Reading read_cpu(int child) {
  const auto all = all_processes();
  std::vector<int> ancestors;
  for (int p = getppid(); p > 1;) {
    ancestors.push_back(p);
    const auto it = all.find(p);
    if (it == all.end()) break;
    p = it->second.ppid;
  }
  auto ours = [&](int ppid) { return std::find(ancestors.begin(), ancestors.end(), ppid) != ancestors.end(); };
  Reading r;
  for (const auto& [pid, st] : all) {
    if (pid == child)
      r.shell[pid] = st.ticks;
    else if (descends(all, pid, child))
      r.web[pid] = st.ticks;
    else if ((st.name == "Xvfb" || st.name == "xcompmgr" || st.name == "picom") && ours(st.ppid))
      r.desktop[pid] = st.ticks;
  }
  return r;
}

double grown_s(const std::map<int, long>& a, const std::map<int, long>& b) {
  long sum = 0;
  for (const auto& [pid, t] : b) {
    const auto it = a.find(pid);
    sum += t - (it == a.end() ? 0 : it->second);
  }
  return double(sum) / double(sysconf(_SC_CLK_TCK));
}

struct Cost {
  double shell_s = 0, web_s = 0, desktop_s = 0;
  double total() const { return shell_s + web_s + desktop_s; }
};

Cost measure_over(int child, double seconds) {
  const Reading a = read_cpu(child);
  std::this_thread::sleep_for(std::chrono::milliseconds(long(seconds * 1000)));
  const Reading b = read_cpu(child);
  const double scale = 30.0 / seconds;
  return {grown_s(a.shell, b.shell) * scale, grown_s(a.web, b.web) * scale, grown_s(a.desktop, b.desktop) * scale};
}

// ---- X: the window named "Velto", who has the focus, and a window of ours to take it

struct Desktop {
  Display* dpy = XOpenDisplay(nullptr);
  Window ours = 0;
  Desktop() {
    // A window looked at may go away in between (the reference pages come and go): that asks
    // nothing of the bench, so the error only fails the one call.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~Desktop() {
    if (dpy) XCloseDisplay(dpy);
  }
  Window property_window(Window w, const char* name) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    Window out = 0;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1, False, XA_WINDOW, &type, &format, &n, &after,
                           &data) == Success &&
        data) {
      if (n) out = *reinterpret_cast<Window*>(data);
      XFree(data);
    }
    return out;
  }
  std::string title(Window w) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), 0, 256, False,
                           XInternAtom(dpy, "UTF8_STRING", False), &type, &format, &n, &after, &data) == Success &&
        data) {
      out.assign(reinterpret_cast<char*>(data), n);
      XFree(data);
    }
    return out;
  }
  Window active() {
    XSync(dpy, False);
    return property_window(DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW");
  }
  bool main_is_active() {
    const Window w = active();
    return w && title(w) == "Velto";
  }
  // A plain window beside the main one, activated through the window manager.
  void take_focus() {
    if (!ours) {
      ours = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 200, 100, 0, 0, 0xffffff);
      XStoreName(dpy, ours, "bench focus");
      XMapWindow(dpy, ours);
      XSync(dpy, False);
    }
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = ours;
    e.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // from a pager: honoured at once
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(dpy, False);
  }
  void drop_ours() {
    if (ours) XDestroyWindow(dpy, ours);
    ours = 0;
    XSync(dpy, False);
  }
};

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

// ---- the subjects

struct Probe {
  ChildProcess child;
  Probe(const std::vector<std::string>& argv, const ChildOptions& options) : child(argv, options) {}
  bool saw(const std::string& line) {
    return child.read_until([&](const std::string& l) { return l == "[probe] " + line; }, 60s).has_value();
  }
  std::string run(const std::string& script) {
    child.write_line("main\t" + script);
    auto line = child.read_until([](const std::string& l) { return l.rfind("[probe] main ", 0) == 0; }, 60s);
    return line ? line->substr(std::strlen("[probe] main ")) : "";
  }
};

struct Subject {
  const char* name;
  const char* reference = nullptr;  // the reference host's argument, for a reference
  bool onboarded = true;
  bool caret_still = false;  // GTK's gtk-cursor-blink off
  // Scripts that bring the view on screen, each run until it answers true.
  std::vector<std::string> steps;
};

const char* kClick = "const b = [...document.querySelectorAll('button')].find(b => b.textContent.trim() === '%s');"
                     " b?.click(); return !!b;";

std::string click(const char* label) {
  char text[512];
  std::snprintf(text, sizeof text, kClick, label);
  return text;
}

struct Result {
  Cost focused, away;
};

std::optional<Result> measure(const Subject& s, const std::string& self, double seconds, Desktop& x) {
  const fs::path home = fs::temp_directory_path() / ("velto-idle-" + std::to_string(std::random_device{}()));
  const fs::path config = home / "app.karnu.velto" / "config.json";
  fs::create_directories(config.parent_path());
  if (s.onboarded) std::ofstream(config) << R"({"userName":"Ada","onboarded":true})";
  ChildOptions options;
  options.merge_stderr = true;
  options.env.push_back("XDG_DATA_HOME=" + home.string());
  options.env.push_back("NO_AT_BRIDGE=1");
  if (s.caret_still) {
    // Without a settings daemon GTK reads its settings from this file.
    fs::create_directories(home / "gtk-3.0");
    std::ofstream(home / "gtk-3.0" / "settings.ini") << "[Settings]\ngtk-cursor-blink=false\n";
    options.env.push_back("XDG_CONFIG_HOME=" + home.string());
  }
  const char* other = std::getenv("VELTO_PAGE_PROBE");
  std::vector<std::string> argv = s.reference ? std::vector<std::string>{self, s.reference}
                                              : std::vector<std::string>{other && *other ? other : VELTO_PAGE_PROBE};
  std::optional<Result> out;
  {
    Probe probe(argv, options);
    if (!probe.saw("started") || !probe.saw("loaded main")) {
      std::fprintf(stderr, "%s: did not load\n", s.name);
    } else if (!wait_until([&] { return x.main_is_active(); })) {
      std::fprintf(stderr, "%s: the window did not get the focus\n", s.name);
    } else {
      bool ready = true;
      for (const auto& step : s.steps)
        if (!wait_until([&] { return probe.run(step) == "= true"; })) {
          std::fprintf(stderr, "%s: no view after: %s\n", s.name, step.c_str());
          ready = false;
          break;
        }
      if (ready) {
        std::this_thread::sleep_for(6s);  // fonts, first paints, transitions and scroll bars done
        Result r;
        r.focused = measure_over(probe.child.pid(), seconds);
        x.take_focus();
        const bool away = wait_until([&] {
          return x.active() == x.ours &&
                 (s.reference || probe.run("return document.documentElement.hasAttribute('data-away');") == "= true");
        });
        if (!away) {
          std::fprintf(stderr, "%s: the window kept the focus\n", s.name);
        } else {
          std::this_thread::sleep_for(1s);
          r.away = measure_over(probe.child.pid(), seconds);
          out = r;
        }
        x.drop_ours();
      }
    }
    probe.child.close_stdin();
    if (!probe.child.wait_exit(10s)) probe.child.kill_now();
  }
  std::error_code ec;
  fs::remove_all(home, ec);
  return out;
}

double load_average() {
  std::ifstream in("/proc/loadavg");
  double l = 0;
  in >> l;
  return l;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--reference") == 0) return host_reference(1, argv, kReferencePage);
  if (argc > 1 && std::strcmp(argv[1], "--reference-caret") == 0) return host_reference(1, argv, kReferenceCaretPage);
  const double seconds = argc > 1 ? std::max(2.0, std::atof(argv[1])) : 20.0;
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) std::strcpy(self, "/proc/self/exe");
  Desktop x;
  if (!x.dpy) {
    std::fprintf(stderr, "no X display: run under tests/support/with-x.sh\n");
    return 1;
  }
  const std::string settings_shown = "return !!document.querySelector('select');";
  const std::string name_shown = "return !!document.querySelector('input');";
  const Subject subjects[] = {
      {"minimal GTK+WebKit static page (reference)", "--reference", true, false, {}},
      {"minimal page, a caret blinking", "--reference-caret", true, false, {}},
      {"onboarding, name step", nullptr, false, false, {name_shown}},
      {"onboarding, name step, gtk-cursor-blink off", nullptr, false, true, {name_shown}},
      {"onboarding, all-set step",
       nullptr,
       false,
       false,
       {"const i = document.querySelector('input'); if (!i) return false;"
        " Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, 'Ada');"
        " i.dispatchEvent(new Event('input', {bubbles: true})); return true;",
        click("Continue"), "return document.body.textContent.includes('Thai engine');", click("Continue"),
        "return document.body.textContent.includes('Start dictating');"}},
      {"home view", nullptr, true, false, {"return document.body.textContent.includes('Recent dictations');"}},
      {"settings view", nullptr, true, false, {click("Settings"), settings_shown}},
  };
  std::printf("load average at start: %.2f; window %.0f s each, focused then unfocused\n", load_average(), seconds);
  std::vector<std::pair<const Subject*, Result>> results;
  for (const Subject& s : subjects) {
    auto r = measure(s, self, seconds, x);
    if (!r) return 1;
    results.emplace_back(&s, *r);
    std::printf("  %s: focused %.3f + %.3f + %.3f s, unfocused %.3f + %.3f + %.3f s (shell + web processes + X server "
                "and compositor, per 30 s)\n",
                s.name, r->focused.shell_s, r->focused.web_s, r->focused.desktop_s, r->away.shell_s, r->away.web_s,
                r->away.desktop_s);
    std::fflush(stdout);
  }
  const Result& ref = results.front().second;
  auto ratio = [](double v, double r) { return r > 0 ? v / r : 0.0; };
  std::printf("\nCPU per 30 s, whole tree (program, web processes, X server, compositor):\n");
  for (const auto& [s, r] : results)
    std::printf("  %-44s focused %6.3f s (%5.2fx reference, %4.2f of the 0.5 s target)   unfocused %6.3f s "
                "(%5.2fx reference)\n",
                s->name, r.focused.total(), ratio(r.focused.total(), ref.focused.total()), r.focused.total() / 0.5,
                r.away.total(), ratio(r.away.total(), ref.away.total()));
  std::printf("load average at end: %.2f\n", load_average());
  return 0;
}
