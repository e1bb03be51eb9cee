// The real program on a private X desktop (openbox, a compositor, a session bus, PulseAudio):
// windows, hotkey, overlay, tray on the session bus, quit, and a second instance.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <gio/gio.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <csignal>

#include <nlohmann/json.hpp>

#include "desktop/tray_bus.h"
#include "support/child_process.h"
#include "support/xclip.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velto::test::ChildOptions;
using velto::test::ChildProcess;
using velto::test::click_menu_item;
using velto::test::find_tray_item;
using velto::test::menu_items;
using velto::test::TrayItem;

constexpr auto kLimit = 90s;

bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds limit = kLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

struct Display {
  ::Display* dpy = XOpenDisplay(nullptr);
  // Windows come and go while the tree is walked; a vanished one is simply not found.
  Display() {
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  }
  ~Display() {
    if (dpy) XCloseDisplay(dpy);
  }

  std::vector<Window> clients() {
    std::vector<Window> out;
    Atom list = XInternAtom(dpy, "_NET_CLIENT_LIST", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), list, 0, 4096, False, XA_WINDOW, &type, &format, &n, &after,
                           &data) == Success &&
        data) {
      auto* w = reinterpret_cast<Window*>(data);
      out.assign(w, w + n);
      XFree(data);
    }
    return out;
  }
  std::string title(Window w) {
    Atom name = XInternAtom(dpy, "_NET_WM_NAME", False), utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(dpy, w, name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success && data) {
      out.assign(reinterpret_cast<char*>(data), n);
      XFree(data);
    }
    return out;
  }
  // Client windows are the managed ones; the overlay is never mapped at first, so search the tree too.
  std::optional<Window> find(const std::string& wanted) {
    XSync(dpy, False);
    for (Window w : clients())
      if (title(w) == wanted) return w;
    return find_in(DefaultRootWindow(dpy), wanted);
  }
  std::optional<Window> find_in(Window parent, const std::string& wanted) {
    Window root, up, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, parent, &root, &up, &kids, &n)) return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < n && !found; ++i) {
      if (title(kids[i]) == wanted)
        found = kids[i];
      else
        found = find_in(kids[i], wanted);
    }
    if (kids) XFree(kids);
    return found;
  }
  bool viewable(Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
  }
  Window active() {
    Atom act = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    Window w = 0;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), act, 0, 1, False, XA_WINDOW, &type, &format, &n, &after,
                           &data) == Success &&
        data) {
      if (n) w = *reinterpret_cast<Window*>(data);
      XFree(data);
    }
    return w;
  }
  XRectangle geometry(Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy, w, &a);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    return {static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(a.width),
            static_cast<unsigned short>(a.height)};
  }
  // WM_STATE: 1 normal, 3 iconic; 0 for a withdrawn (hidden) window.
  long wm_state(Window w) {
    Atom state = XInternAtom(dpy, "WM_STATE", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    long out = 0;
    if (XGetWindowProperty(dpy, w, state, 0, 2, False, state, &type, &format, &n, &after, &data) == Success && data) {
      if (n) out = *reinterpret_cast<long*>(data);
      XFree(data);
    }
    return out;
  }
  // A taskbar's close: the window manager gets it and sends the window its WM_DELETE_WINDOW.
  void close_by_window_manager(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy, "_NET_CLOSE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 2;  // from a pager or taskbar
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(dpy);
  }
  int input_rectangles(Window w) {
    int count = 0, ordering = 0;
    XRectangle* r = XShapeGetRectangles(dpy, w, ShapeInput, &count, &ordering);
    if (r) XFree(r);
    return count;
  }
  // What the user sees: the root window once the compositor has painted the windows onto it.
  struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB
    uint32_t at(int x, int y) const { return rgb[size_t(y) * width + x]; }
  };
  Picture screen() {
    return area(
        {0, 0, static_cast<unsigned short>(DisplayWidth(dpy, 0)), static_cast<unsigned short>(DisplayHeight(dpy, 0))});
  }
  // A part of it, from its top left corner; a whole screen at scale 2 is four times the pixels.
  Picture area(XRectangle r) {
    Picture p;
    const int x0 = std::max(0, int(r.x)), y0 = std::max(0, int(r.y));
    p.width = std::min(int(r.x) + int(r.width), DisplayWidth(dpy, 0)) - x0;
    p.height = std::min(int(r.y) + int(r.height), DisplayHeight(dpy, 0)) - y0;
    if (p.width <= 0 || p.height <= 0) return {};
    XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), x0, y0, p.width, p.height, AllPlanes, ZPixmap);
    if (!img) return {};
    p.rgb.resize(size_t(p.width) * p.height);
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) p.rgb[size_t(y) * p.width + x] = XGetPixel(img, x, y) & 0xffffff;
    XDestroyImage(img);
    return p;
  }
};

// A PNG of the picture (no filter, zlib-compressed rows).
void save_png(const Display::Picture& p, const std::string& path) {
  std::string raw;
  for (int y = 0; y < p.height; ++y) {
    raw.push_back(0);
    for (int x = 0; x < p.width; ++x) {
      const uint32_t v = p.at(x, y);
      raw.push_back(char((v >> 16) & 0xff)), raw.push_back(char((v >> 8) & 0xff)), raw.push_back(char(v & 0xff));
    }
  }
  uLongf size = compressBound(raw.size());
  std::string z(size, '\0');
  compress2(reinterpret_cast<Bytef*>(z.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 6);
  z.resize(size);
  auto be = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  auto chunk = [&](const std::string& kind, const std::string& data) {
    const std::string body = kind + data;
    return be(uint32_t(data.size())) + body +
           be(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  };
  const std::string ihdr = be(p.width) + be(p.height) + std::string{8, 2, 0, 0, 0};
  std::ofstream(path, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << chunk("IHDR", ihdr)
                                        << chunk("IDAT", z) << chunk("IEND", "");
}

void xdotool(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }

std::unique_ptr<ChildProcess> start_velto(const fs::path& data_home, std::vector<std::string> env = {}) {
  ChildOptions options;
  options.pipe_stdin = false;
  options.merge_stderr = true;
  options.env = std::move(env);
  options.env.push_back("XDG_DATA_HOME=" + data_home.string());
  return std::make_unique<ChildProcess>(std::vector<std::string>{VELTO_PROGRAM}, options);
}

// A plain X window of its own client at a place of its choosing, which the window manager frames
// and never gives the focus, and which notes a click of the first button on it.
struct ClickTarget {
  ::Display* dpy = XOpenDisplay(nullptr);
  Window window = 0;
  explicit ClickTarget(XRectangle at) {
    const Window root = DefaultRootWindow(dpy);
    window = XCreateSimpleWindow(dpy, root, at.x, at.y, at.width, at.height, 0, 0, 0x3a5a8a);
    XSizeHints size{};
    size.flags = USPosition | USSize;
    size.x = at.x, size.y = at.y, size.width = at.width, size.height = at.height;
    XSetWMNormalHints(dpy, window, &size);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = False;
    XSetWMHints(dpy, window, &hints);
    XSelectInput(dpy, window, ButtonPressMask);
    XMapWindow(dpy, window);
    XSync(dpy, False);
  }
  ~ClickTarget() {
    XDestroyWindow(dpy, window);
    XCloseDisplay(dpy);
  }
  bool clicked_within(std::chrono::milliseconds limit) {
    return wait_until(
        [&] {
          while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == ButtonPress && e.xbutton.window == window && e.xbutton.button == Button1) return true;
          }
          return false;
        },
        limit);
  }
};

// The desktop's scale factor as the program sees it (GDK_SCALE): device pixels a logical pixel.
int desktop_scale() {
  const char* v = std::getenv("GDK_SCALE");
  const int s = v ? std::atoi(v) : 1;
  return s >= 1 ? s : 1;
}

// The main window once it is shown and holds the focus, with the overlay beside it; none when
// that does not come.
struct ProgramWindows {
  std::optional<Window> main, overlay;
};
std::optional<ProgramWindows> program_windows(Display& x) {
  ProgramWindows w;
  if (!wait_until([&] {
        w.main = x.find("Velto");
        w.overlay = x.find("Velto Overlay");
        return w.main && w.overlay && x.viewable(*w.main) && x.active() == *w.main;
      }))
    return std::nullopt;
  return w;
}

// The program with a console into its pages (tests/desktop/page_probe->cpp).
struct Probe {
  std::unique_ptr<ChildProcess> child;
  std::vector<std::string> argv;
  Probe(const fs::path& data_home, std::vector<std::string> args) : argv(std::move(args)) {
    ChildOptions options;
    options.merge_stderr = true;
    options.env.push_back("XDG_DATA_HOME=" + data_home.string());
    child = std::make_unique<ChildProcess>(argv, options);
  }
  bool saw(const std::string& line) {
    return child->read_until([&](const std::string& l) { return l == "[probe] " + line; }, kLimit).has_value();
  }
  // Runs one line of script in the page of label and returns its value as JSON text.
  std::optional<std::string> run(const std::string& label, const std::string& script) {
    child->write_line(label + "\t" + script);
    auto line = child->read_until([&](const std::string& l) { return l.rfind("[probe] " + label + " ", 0) == 0; },
                                  kLimit);
    if (!line) return std::nullopt;
    const std::string head = "[probe] " + label + " = ";
    if (line->rfind(head, 0) != 0) return std::nullopt;
    return line->substr(head.size());
  }
  std::string heading() {
    std::optional<std::string> text;
    wait_until([&] {
      text = run("main", "return document.querySelector('h1, h2')?.textContent ?? null;");
      return text && *text != "null";
    });
    return text.value_or("");
  }
};

// The main window once it is shown and holds the focus; none when that does not come.
std::optional<Window> active_main_window(Display& x) {
  std::optional<Window> main;
  if (!wait_until([&] { return (main = x.find("Velto")) && x.viewable(*main) && x.active() == *main; }))
    return std::nullopt;
  return main;
}

// Each test's desktop: the display it looks at the program with, data homes of its own (removed
// after it), and the program with its page console once started (killed after it if it still runs).
class DesktopProgram : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(x.dpy) << "no X display"; }
  void TearDown() override {
    probe.reset();
    std::error_code ec;
    for (const fs::path& home : homes_) fs::remove_all(home, ec);
  }

  // A fresh data home; with config, its settings file holds that.
  fs::path new_home(const std::string& prefix, const std::optional<std::string>& config = std::nullopt) {
    const fs::path home = fs::temp_directory_path() / (prefix + std::to_string(std::random_device{}()));
    homes_.push_back(home);
    fs::create_directories(home);
    if (config) {
      fs::create_directories(home / "app.karnu.velto");
      std::ofstream(home / "app.karnu.velto" / "config.json") << *config;
    }
    return home;
  }
  // A fresh data home whose settings say the user is onboarded, so the program opens on its home view.
  fs::path onboarded_home(const std::string& prefix) {
    return new_home(prefix, R"({"userName":"Ada","onboarded":true})");
  }

  // Starts the program with its page console on home; true once it has started and loaded its main page.
  bool start_probe(const fs::path& home, std::vector<std::string> argv = {VELTO_PAGE_PROBE}) {
    probe.reset();
    probe.emplace(home, std::move(argv));
    return probe->saw("started") && probe->saw("loaded main");
  }

  // Holding keys shows the overlay, and letting them go hides it again.
  ::testing::AssertionResult holding_shows_overlay(const std::string& keys, Window overlay) {
    xdotool("keydown " + keys);
    const bool shown = wait_until([&] { return x.viewable(overlay); });
    xdotool("keyup " + keys);
    if (!shown) return ::testing::AssertionFailure() << "holding " << keys << " did not start listening";
    if (!wait_until([&] { return !x.viewable(overlay); }))
      return ::testing::AssertionFailure() << "the overlay stayed after the release";
    return ::testing::AssertionSuccess();
  }
  // Clicks the main page's shortcut field until it records, then focuses the main window for the
  // real key events to come.
  ::testing::AssertionResult recording_shortcut(Window main) {
    if (!wait_until([&] {
          return probe->run("main",
                            "const f = document.querySelector('[data-shortcut-field]');"
                            " if (f && !f.textContent.startsWith('Press a shortcut')) f.click(); return !!f;") ==
                 "true";
        }))
      return ::testing::AssertionFailure() << "no shortcut field";
    if (!wait_until([&] {
          return probe->run("main", "return document.querySelector('[data-shortcut-field]').textContent;") ==
                 "\"Press a shortcut… (Esc to cancel)\"";
        }))
      return ::testing::AssertionFailure() << "the field is not recording";
    xdotool("windowactivate --sync " + std::to_string(main));
    if (!wait_until([&] { return x.active() == main; }))
      return ::testing::AssertionFailure() << "the main window did not take the focus";
    return ::testing::AssertionSuccess();
  }
  // The screen as it is now, among the run's pictures.
  void save_screen(const std::string& name) { save_png(x.screen(), std::string(VELTO_SHOTS) + "/" + name); }

  Display x;
  std::optional<Probe> probe;

 private:
  std::vector<fs::path> homes_;
};

TEST_F(DesktopProgram, StartsHotkeyTrayOpenQuitAndASecondInstance) {
  const fs::path home = new_home("velto-program-");
  auto velto = start_velto(home);

  // Both windows; the main one visible and focused, the overlay hidden.
  const auto windows = program_windows(x);
  ASSERT_TRUE(windows) << "the main window did not show with the focus";
  std::optional<Window> main = windows->main, overlay = windows->overlay;
  EXPECT_FALSE(x.viewable(*overlay));
  EXPECT_FALSE(fs::exists(home / "app.karnu.velto" / "config.json"));

  // A plain window of another client where the overlay will show, which never takes the focus.
  ClickTarget target({760, 880, 400, 160});
  ASSERT_TRUE(wait_until([&] { return x.viewable(target.window); })) << "the click target did not map";

  // Holding the hotkey starts listening, which shows the overlay: placed for "pill", click-through.
  // The press comes as soon as the main window has the focus, often before the overlay's page listens.
  xdotool("keydown alt+space");
  const bool shown = wait_until([&] { return x.viewable(*overlay); });
  if (shown) {
    const XRectangle g = x.geometry(*overlay);
    EXPECT_EQ(g.x, 810);
    EXPECT_EQ(g.y, 934);
    EXPECT_EQ(g.width, 300);
    EXPECT_EQ(g.height, 56);
    EXPECT_EQ(x.input_rectangles(*overlay), 0);
    EXPECT_EQ(x.active(), *main) << "showing the overlay took the focus";
    // Over the composited desktop the listening pill is drawn (its elapsed time in the accent's
    // blue), the first dictation after the start as any later one, and its window's corners let
    // the desktop show.
    Display::Picture shot;
    const int cx = g.x + g.width / 2, cy = g.y + g.height / 2;
    auto accent_blue = [&] {
      int blue = 0;
      for (int yy = g.y; yy < g.y + g.height; ++yy)
        for (int xx = g.x; xx < g.x + g.width; ++xx) {
          const uint32_t v = shot.at(xx, yy);
          const int cr = (v >> 16) & 0xff, cg = (v >> 8) & 0xff, cb = v & 0xff;
          blue += cb > cr + 50 && cb > cg + 20;
        }
      return blue;
    };
    const bool drawn = wait_until([&] {
      shot = x.screen();
      if (shot.rgb.empty()) return false;
      const uint32_t beside = shot.at(g.x - 4, cy);
      return shot.at(cx, cy) != beside && shot.at(g.x, g.y) == beside &&
             shot.at(g.x + g.width - 1, g.y + g.height - 1) == beside && accent_blue() >= 8;
    });
    save_png(shot, VELTO_SCREENSHOT);
    EXPECT_TRUE(drawn) << "the overlay's listening pill is not on the composited desktop; see " << VELTO_SCREENSHOT;
    // A click at the shown pill's centre reaches the window under it, whatever the window
    // manager puts around the overlay, and the pill stays above that window.
    const XRectangle under = x.geometry(target.window);
    ASSERT_TRUE(cx > under.x && cx < under.x + under.width && cy > under.y && cy < under.y + under.height)
        << "the click target is not under the overlay's centre";
    xdotool("mousemove " + std::to_string(cx) + " " + std::to_string(cy) + " click 1");
    EXPECT_TRUE(target.clicked_within(kLimit)) << "a click at the overlay's centre did not reach the window below";
    EXPECT_TRUE(x.viewable(*overlay));
    shot = x.screen();
    EXPECT_TRUE(!shot.rgb.empty() && accent_blue() >= 8) << "the pill went under the window clicked";
  }
  xdotool("keyup alt+space");
  ASSERT_TRUE(shown) << "the hotkey did not show the overlay";
  EXPECT_TRUE(wait_until([&] { return !x.viewable(*overlay); })) << "the overlay stayed after the release";

  // A second instance runs but cannot have the same hotkey.
  {
    auto second = start_velto(home);
    EXPECT_TRUE(second->read_until(
        [](const std::string& l) { return l.find("[hotkey] failed to register Alt+Space") != std::string::npos; },
        kLimit))
        << "the second instance did not report its hotkey";
    EXPECT_FALSE(second->wait_exit(0ms));
  }

  // The tray item and its two menu items on the session bus.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_TRUE(bus);
  std::optional<TrayItem> item;
  ASSERT_TRUE(wait_until([&] { return (item = find_tray_item(bus)).has_value(); })) << "no tray item on the bus";
  std::vector<std::pair<int, std::string>> items;
  ASSERT_TRUE(wait_until([&] { return (items = menu_items(bus, *item)).size() == 2; }));
  EXPECT_EQ(items[0].second, "Open Velto");
  EXPECT_EQ(items[1].second, "Quit Velto");

  // "Open Velto" brings a minimized main window back with the focus.
  xdotool("windowminimize --sync " + std::to_string(*main));
  ASSERT_TRUE(wait_until([&] { return !x.viewable(*main); }));
  click_menu_item(bus, *item, items[0].first);
  EXPECT_TRUE(wait_until([&] { return x.viewable(*main) && x.active() == *main; })) << "Open Velto did not show it";

  // "Quit Velto" ends the program with code 0.
  click_menu_item(bus, *item, items[1].first);
  EXPECT_EQ(velto->wait_exit(kLimit), std::optional<int>(0));
  g_object_unref(bus);
}

std::string cmdline(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(DesktopProgram, FirstStartShowsTheOnboardingAndRestartComesBackWithTheSameArguments) {
  ASSERT_TRUE(start_probe(new_home("velto-pages-"), {VELTO_PAGE_PROBE, "first-argument", "second argument"}));

  // No settings file: the main page shows the onboarding's first step, and the screen shows it.
  EXPECT_EQ(probe->heading(), "\"How should I call you?\"");
  std::optional<Window> main;
  ASSERT_TRUE(wait_until([&] { return (main = x.find("Velto")) && x.viewable(*main); }));
  const XRectangle g = x.geometry(*main);
  Display::Picture shot;
  // The page's background at a corner, the heading's dark ink in the middle.
  const bool painted = wait_until([&] {
    shot = x.screen();
    if (shot.rgb.empty()) return false;
    int dark = 0;
    for (int y = g.y + 120; y < g.y + 420; ++y)
      for (int xx = g.x + 300; xx < g.x + 780; ++xx) dark += ((shot.at(xx, y) >> 16) & 0xff) < 0x60;
    return shot.at(g.x + 40, g.y + 60) == 0xf6f4f1 && dark > 200;
  });
  save_png(shot, std::string(VELTO_SHOTS) + "/desktop-onboarding.png");
  EXPECT_TRUE(painted) << "the onboarding is not on the screen";

  // restart_app from the page: the same process id runs the program again with the same
  // arguments, with its windows and the onboarding again (the X server may hand the new
  // connection the old window ids, so the ids tell nothing).
  const std::string args_before = cmdline(probe->child->pid());
  // The script's own answer may be lost with the page it ran in, so none is awaited.
  probe->child->write_line("main\twindow.__VELTO__.invoke('restart_app'); return true;");
  ASSERT_TRUE(probe->saw("started")) << "the program did not start again";
  ASSERT_TRUE(probe->saw("loaded main"));
  EXPECT_EQ(cmdline(probe->child->pid()), args_before);
  EXPECT_EQ(args_before, std::string(VELTO_PAGE_PROBE) + '\0' + "first-argument" + '\0' + "second argument" + '\0');
  std::optional<Window> again;
  EXPECT_TRUE(wait_until([&] { return (again = x.find("Velto")) && x.viewable(*again); }))
      << "no new main window after the restart";
  EXPECT_EQ(probe->heading(), "\"How should I call you?\"");
  EXPECT_FALSE(probe->child->wait_exit(0ms));
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The plain words in place of the hint while another program holds Alt+Space, as JSON text.
const std::string kAltSpaceTaken =
    "\"⌥ Space is taken by another program — often the desktop’s own window menu — so it can’t start a dictation. "
    "Choose another shortcut.\"";
const std::string kFailureScript = "return document.querySelector('[data-hotkey-failure]')?.textContent ?? null;";
const std::string kSentenceScript = "return document.querySelector('[data-sentence]')?.textContent ?? null;";
const std::string kLastStepScript = "return document.querySelector('[data-hotkey-hint]')?.textContent ?? null;";

// Clicks the main page's button of that text; false while there is none.
bool click_button(Probe& probe, const std::string& text) {
  return probe.run("main", "const b = [...document.querySelectorAll('button')].find(b => b.textContent === '" + text +
                               "'); b?.click(); return !!b;") == "true";
}

// Whether the program wrote a line holding text, before now or within the limit.
bool wrote(Probe& probe, const std::string& text) {
  const auto& seen = probe.child->seen();
  if (std::any_of(seen.begin(), seen.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }))
    return true;
  return probe.child->read_until([&](const std::string& l) { return l.find(text) != std::string::npos; }, kLimit)
      .has_value();
}

// The newcomer's way: the onboarding on a desktop where another client holds Alt+Space from
// before the start. Its last step says so in plain words, with the field to record another.
TEST_F(DesktopProgram, AFirstStartWithTheHotkeyTakenLeadsToAWorkingOne) {
  const ::Window root = DefaultRootWindow(x.dpy);
  const KeyCode space = XKeysymToKeycode(x.dpy, XK_space);
  XGrabKey(x.dpy, space, Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
  XSync(x.dpy, False);
  const fs::path home = new_home("velto-first-");
  const fs::path config = home / "app.karnu.velto" / "config.json";
  ASSERT_TRUE(start_probe(home));
  // The diagnostic line stays as it is.
  EXPECT_TRUE(wrote(*probe, "[hotkey] failed to register Alt+Space: XGrabKey failed: BadAccess"));
  const auto windows = program_windows(x);
  ASSERT_TRUE(windows) << "the main window did not show with the focus";
  std::optional<Window> main = windows->main, overlay = windows->overlay;

  // The name typed as a user does, then on to the last step.
  EXPECT_EQ(probe->heading(), "\"How should I call you?\"");
  xdotool("windowactivate --sync " + std::to_string(*main));
  xdotool("type --delay 50 Ada");
  ASSERT_TRUE(wait_until(
      [&] { return probe->run("main", "return document.querySelector('input')?.value ?? null;") == "\"Ada\""; }));
  ASSERT_TRUE(wait_until([&] { return click_button(*probe, "Continue"); }));
  ASSERT_TRUE(wait_until([&] { return probe->heading() == "\"Nice to meet you, Ada.\""; }));
  ASSERT_TRUE(wait_until([&] { return click_button(*probe, "Continue"); }));
  ASSERT_TRUE(wait_until([&] { return probe->heading() == "\"You’re all set, Ada!\""; }));
  EXPECT_TRUE(wait_until([&] { return probe->run("main", kFailureScript) == kAltSpaceTaken; }))
      << "the last step does not show the failed registration: " << probe->run("main", kFailureScript).value_or("");
  EXPECT_EQ(probe->run("main", kLastStepScript), "null") << "the last step still tells to hold the hotkey";
  save_screen("desktop-first-start-hotkey-taken.png");

  // The field on the step records a free shortcut, which the core registers.
  ASSERT_TRUE(recording_shortcut(*main)) << "on the last step";
  xdotool("key ctrl+shift+F12");
  ASSERT_TRUE(wait_until([&] { return read_text(config).find("\"Control+Shift+F12\"") != std::string::npos; }))
      << "the settings file does not hold the new hotkey: " << read_text(config);
  EXPECT_TRUE(wait_until([&] { return probe->run("main", kFailureScript) == "null"; })) << "the failure stayed";
  EXPECT_TRUE(wait_until([&] {
    return probe->run("main", kLastStepScript) == "\"Hold ⌃ ⇧ F12 anywhere — in any app — and start talking. Velto "
                                                  "transcribes it and types it at your cursor.\"";
  })) << probe->run("main", kLastStepScript).value_or("");
  save_screen("desktop-first-start-hotkey-chosen.png");

  // It starts listening, which shows the overlay.
  ASSERT_TRUE(holding_shows_overlay("ctrl+shift+F12", *overlay));

  // Finishing keeps it: the home view names it and shows no failure.
  ASSERT_TRUE(wait_until([&] { return click_button(*probe, "Start dictating"); }));
  EXPECT_TRUE(wait_until([&] {
    return probe->run("main", kSentenceScript) == "\"Hold ⌃ ⇧ F12 anywhere to turn speech into text.\"";
  })) << probe->run("main", kSentenceScript).value_or("");
  EXPECT_EQ(probe->run("main", kFailureScript), "null");
  EXPECT_NE(read_text(config).find("\"Control+Shift+F12\""), std::string::npos) << read_text(config);

  XUngrabKey(x.dpy, space, Mod1Mask, root);
  XSync(x.dpy, False);
  EXPECT_FALSE(probe->child->wait_exit(0ms));
}

TEST_F(DesktopProgram, AShortcutRecordedInTheSettingsViewIsTheHotkey) {
  // Another client holds Alt+Space from before the start, as some desktops do.
  const ::Window root = DefaultRootWindow(x.dpy);
  const KeyCode space = XKeysymToKeycode(x.dpy, XK_space);
  XGrabKey(x.dpy, space, Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
  XSync(x.dpy, False);
  const fs::path home = onboarded_home("velto-rebind-");
  const fs::path config = home / "app.karnu.velto" / "config.json";
  ASSERT_TRUE(start_probe(home));

  const auto windows = program_windows(x);
  ASSERT_TRUE(windows) << "the main window did not show with the focus";
  std::optional<Window> main = windows->main, overlay = windows->overlay;

  // The home view says why the hotkey does not work, and leads to the settings' shortcut field,
  // which says the same.
  EXPECT_TRUE(wait_until([&] { return probe->run("main", kFailureScript) == kAltSpaceTaken; }))
      << "the home view does not show the failed registration: " << probe->run("main", kFailureScript).value_or("");
  save_screen("desktop-home-hotkey-taken.png");
  ASSERT_TRUE(wait_until([&] { return click_button(*probe, "Choose another shortcut"); }))
      << "no way from the home view to the shortcut field";
  EXPECT_TRUE(wait_until([&] {
    return probe->run("main", "return document.activeElement?.hasAttribute('data-shortcut-field') ?? false;") == "true";
  })) << "the shortcut field is not in focus";
  const std::string failure_script = kFailureScript;
  EXPECT_TRUE(wait_until([&] { return probe->run("main", failure_script) == kAltSpaceTaken; }))
      << "the settings do not show the failed registration: " << probe->run("main", failure_script).value_or("");
  // What the screen shows of it: the failure's red text in the window, below its title bar.
  const XRectangle g = x.geometry(*main);
  Display::Picture shot;
  const auto red_pixels = [&] {
    shot = x.screen();
    int red = 0;
    if (shot.rgb.empty()) return -1;
    for (int y = g.y + 60; y < std::min<int>(g.y + g.height, shot.height); ++y)
      for (int xx = g.x; xx < std::min<int>(g.x + g.width, shot.width); ++xx) {
        const uint32_t v = shot.at(xx, y);
        const int r = (v >> 16) & 0xff, gr = (v >> 8) & 0xff, b = v & 0xff;
        red += r > 0xc8 && r - gr > 0x40 && r - b > 0x40;
      }
    return red;
  };
  EXPECT_TRUE(wait_until([&] { return red_pixels() > 40; })) << "the failure is not on the screen";
  save_png(shot, std::string(VELTO_SHOTS) + "/desktop-hotkey-failure.png");
  // The other client lets go; the next recording registers the new shortcut.
  XUngrabKey(x.dpy, space, Mod1Mask, root);
  XSync(x.dpy, False);

  // A click on the shortcut field starts the recording. The field holds the focus since the home
  // view led to it, so a space bar let go in the window (the old hotkey's below) has already
  // pressed it, as it presses any focused button.
  const auto caps = [&] {
    return probe->run("main", "return [...document.querySelectorAll('[data-shortcut-field] [data-cap]')]"
                              ".map(c => c.textContent).join(' ');");
  };
  ASSERT_TRUE(recording_shortcut(*main)) << "in the settings view";
  xdotool("key ctrl+shift+F12");
  EXPECT_TRUE(wait_until([&] { return caps() == "\"⌃ ⇧ F12\""; })) << "the field does not show the new shortcut";
  // The core registers the hotkey before it writes the file.
  ASSERT_TRUE(wait_until([&] { return read_text(config).find("\"Control+Shift+F12\"") != std::string::npos; }))
      << "the settings file does not hold the new hotkey: " << read_text(config);
  EXPECT_TRUE(wait_until([&] { return probe->run("main", failure_script) == "null"; }))
      << "the failure stayed after the hotkey was registered";
  EXPECT_TRUE(wait_until([&] { return red_pixels() == 0; })) << "the failure stayed on the screen";
  save_png(shot, std::string(VELTO_SHOTS) + "/desktop-hotkey-registered.png");

  // The new shortcut starts listening, which shows the overlay.
  ASSERT_TRUE(holding_shows_overlay("ctrl+shift+F12", *overlay));

  // The old one no longer does. This window is the check itself: nothing may show within it.
  xdotool("keydown alt+space");
  const bool shown_by_old = wait_until([&] { return x.viewable(*overlay); }, 3s);
  xdotool("keyup alt+space");
  EXPECT_FALSE(shown_by_old) << "Alt+Space still starts listening";

  // The Super key as the web engine reports it: its own key events, no meta flag on the others.
  ASSERT_TRUE(recording_shortcut(*main)) << "in the settings view";
  xdotool("key super+alt+F12");
  EXPECT_TRUE(wait_until([&] { return caps() == "\"⌥ ⌘ F12\""; })) << "Super was not recorded: " << caps().value_or("");
  EXPECT_TRUE(wait_until([&] { return read_text(config).find("\"Alt+Super+F12\"") != std::string::npos; }))
      << read_text(config);

  // Back home, the hint names the new hotkey.
  ASSERT_TRUE(wait_until([&] { return click_button(*probe, "Home"); }));
  EXPECT_TRUE(wait_until([&] {
    return probe->run("main", kSentenceScript) == "\"Hold ⌥ ⌘ F12 anywhere to turn speech into text.\"";
  })) << probe->run("main", kSentenceScript).value_or("");
  EXPECT_EQ(probe->run("main", kFailureScript), "null");

  EXPECT_FALSE(probe->child->wait_exit(0ms));
}

// The toolkit draws a list's popup menu itself: it follows the theme from the start and on every change.
TEST_F(DesktopProgram, TheThemesDarkFlagReachesTheToolkitsPopupMenus) {
  const fs::path home = new_home(
      "velto-dark-",
      R"({"userName":"Ada","onboarded":true,)"
      R"("theme":{"productName":"Velto","dark":true,"fontPairing":"Clean","radius":16,"density":"Regular"}})");
  const fs::path config = home / "app.karnu.velto" / "config.json";
  ASSERT_TRUE(start_probe(home));
  auto prefers_dark = [&] { return probe->run("gtk-settings", "gtk-application-prefer-dark-theme"); };
  EXPECT_TRUE(wait_until([&] { return prefers_dark() == "true"; })) << "a dark start left the toolkit light";

  const std::optional<Window> main = active_main_window(x);
  ASSERT_TRUE(main) << "the main window did not show with the focus";
  ASSERT_TRUE(wait_until([&] {
    return probe->run("main",
                      "const b = [...document.querySelectorAll('nav button')].find(b => b.textContent === 'Settings');"
                      " b?.click(); return !!b;") == "true";
  })) << "no Settings entry in the sidebar";
  auto choose_theme = [&](const std::string& name) {
    return wait_until([&] {
      return probe->run(
                 "main",
                 "const b = [...document.querySelectorAll('[role=group] button')].find(b => b.textContent === '" +
                     name + "'); b?.click(); return !!b;") == "true";
    });
  };

  // Opens the microphone list with a real click and answers the mean brightness (0-255) of the
  // popup window that appears, then closes it again.
  auto popup_brightness = [&](const std::string& shot) -> std::optional<int> {
    std::optional<std::string> at;
    wait_until([&] {
      at = probe->run(
          "main",
          "const s = document.querySelector('select[aria-label=Microphone]');"
          " if (!s) return null; s.scrollIntoView({block: 'center'});"
          " const r = s.getBoundingClientRect(); return [Math.round(r.left + 20), Math.round(r.top + r.height / 2)];");
      return at && *at != "null";
    });
    if (!at || *at == "null") return std::nullopt;
    const auto comma = at->find(',');
    const int px = std::stoi(at->substr(1, comma - 1)), py = std::stoi(at->substr(comma + 1));
    auto viewable_tops = [&] {
      std::vector<Window> out;
      Window root, up, *kids = nullptr;
      unsigned n = 0;
      if (XQueryTree(x.dpy, DefaultRootWindow(x.dpy), &root, &up, &kids, &n)) {
        for (unsigned i = 0; i < n; ++i)
          if (x.viewable(kids[i])) out.push_back(kids[i]);
        if (kids) XFree(kids);
      }
      return out;
    };
    const auto before = viewable_tops();
    const XRectangle g = x.geometry(*main);
    xdotool("windowactivate --sync " + std::to_string(*main));
    xdotool("mousemove " + std::to_string(g.x + px) + " " + std::to_string(g.y + py) + " click 1");
    std::optional<Window> popup;
    wait_until([&] {
      for (Window w : viewable_tops())
        if (std::find(before.begin(), before.end(), w) == before.end() && x.geometry(w).width > 8) popup = w;
      return popup.has_value();
    });
    if (!popup) return std::nullopt;
    // Drawn once its picture stops changing between two looks.
    const XRectangle r = x.geometry(*popup);
    auto mean = [&](const Display::Picture& p) {
      uint64_t sum = 0, n = 0;
      for (int yy = r.y + 2; yy < r.y + r.height - 2 && yy < p.height; ++yy)
        for (int xx = r.x + 2; xx < r.x + r.width - 2 && xx < p.width; ++xx, ++n) {
          const uint32_t v = p.at(xx, yy);
          sum += ((v >> 16) & 0xff) * 299 + ((v >> 8) & 0xff) * 587 + (v & 0xff) * 114;
        }
      return n ? int(sum / n / 1000) : -1;
    };
    Display::Picture shot_now;
    int last = -2, now = -1;
    wait_until([&] {
      shot_now = x.screen();
      last = now;
      now = shot_now.rgb.empty() ? -1 : mean(shot_now);
      return now >= 0 && now == last;
    });
    save_png(shot_now, std::string(VELTO_SHOTS) + "/" + shot);
    xdotool("key Escape");
    wait_until([&] { return !x.viewable(*popup); });
    return now;
  };

  const auto dark_popup = popup_brightness("desktop-dark-select.png");
  ASSERT_TRUE(dark_popup) << "the microphone list did not open";
  EXPECT_LT(*dark_popup, 100) << "the popup is light in the dark theme; see desktop-dark-select.png";

  ASSERT_TRUE(choose_theme("Light")) << "no Light in the settings view";
  EXPECT_TRUE(wait_until([&] { return prefers_dark() == "false"; })) << "the light theme left the toolkit dark";
  const auto light_popup = popup_brightness("desktop-light-select.png");
  ASSERT_TRUE(light_popup) << "the microphone list did not open";
  EXPECT_GT(*light_popup, 150) << "the popup is dark in the light theme; see desktop-light-select.png";

  ASSERT_TRUE(choose_theme("Dark")) << "no Dark in the settings view";
  EXPECT_TRUE(wait_until([&] { return prefers_dark() == "true"; })) << "the dark theme left the toolkit light";
  EXPECT_NE(read_text(config).find("\"dark\": true"), std::string::npos) << read_text(config);

  EXPECT_FALSE(probe->child->wait_exit(0ms));
}

// A start that cannot run says why on its error stream and ends with code 101, at once.
TEST_F(DesktopProgram, AStartThatCannotRunEndsWith101AndSaysWhy) {
  const fs::path file = fs::temp_directory_path() / ("velto-not-a-folder-" + std::to_string(std::random_device{}()));
  std::ofstream(file) << "a regular file";
  const fs::path home = new_home("velto-no-display-");
  struct Case {
    std::string name;
    std::vector<std::string> env;
    std::string reason;
  };
  const Case cases[] = {
      {"the data folder is a regular file",
       {"XDG_DATA_HOME=" + file.string()},
       "error while running the application: the user's data folder " + file.string() +
           " (XDG_DATA_HOME) is not a folder"},
      // A variable without a value is removed from the child's environment.
      {"no display",
       {"XDG_DATA_HOME=" + home.string(), "DISPLAY", "WAYLAND_DISPLAY"},
       "error while running the application: cannot open display: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChildOptions options;
    options.pipe_stdin = false;
    options.merge_stderr = true;
    options.env = c.env;
    ChildProcess velto({VELTO_PROGRAM}, options);
    EXPECT_EQ(velto.wait_exit(kLimit), std::optional<int>(101)) << "signal " << velto.term_signal();
    std::string all;
    while (auto line = velto.read_line(kLimit)) all += *line + "\n";
    EXPECT_NE(all.find(c.reason), std::string::npos) << all;
  }
  EXPECT_FALSE(fs::exists(home / "app.karnu.velto" / "config.json"));
  std::error_code ec;
  fs::remove(file, ec);
}

// The free area of the title bar moves the window while the left button is held there, and
// only then; a double click there maximizes it and a second one restores it in place.
TEST_F(DesktopProgram, TheTitleBarMovesTheWindowOnlyWhileTheButtonIsHeld) {
  ASSERT_TRUE(start_probe(onboarded_home("velto-drag-")));
  const std::optional<Window> main = active_main_window(x);
  ASSERT_TRUE(main) << "the main window did not show with the focus";
  // The dashboard's title bar is on the screen.
  ASSERT_TRUE(wait_until([&] {
    return probe->run("main", "return !!document.querySelector('[data-velto-drag-region]');") == "true";
  })) << "no title bar";
  auto at = [&](const XRectangle& g) { return std::to_string(g.x) + "," + std::to_string(g.y); };
  auto point = [](int px, int py) { return std::to_string(px) + " " + std::to_string(py); };
  const XRectangle start = x.geometry(*main);
  // A free spot of the title bar, well right of the window buttons.
  const int bar_x = start.x + start.width / 2, bar_y = start.y + 22;

  // Press, move, release: the window moves by the move. The pointer keeps nudging at the
  // target until the window manager's move has caught up with it.
  xdotool("mousemove " + point(bar_x, bar_y) + " mousedown 1");
  const int dx = 140, dy = 90;
  int nudge = 0;
  const bool moved = wait_until([&] {
    xdotool("mousemove " + point(bar_x + dx, bar_y + dy + (nudge++ % 2)));
    xdotool("mousemove " + point(bar_x + dx, bar_y + dy));
    const XRectangle g = x.geometry(*main);
    return g.x == start.x + dx && g.y == start.y + dy;
  });
  xdotool("mouseup 1");
  ASSERT_TRUE(moved) << "the window did not follow a held button: now at " << at(x.geometry(*main));
  const XRectangle dropped = x.geometry(*main);
  // After the release the pointer moves alone. These moves over a few seconds are the check.
  for (int i = 1; i <= 10; ++i) {
    xdotool("mousemove " + point(bar_x + dx - 30 * i, bar_y + dy - 20 * i));
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(at(x.geometry(*main)), at(dropped)) << "the window followed the pointer after the release";

  // A click moves nothing, neither at once nor when the pointer moves after it.
  const XRectangle before_click = x.geometry(*main);
  const int cx = before_click.x + before_click.width / 2, cy = before_click.y + 22;
  for (int round = 0; round < 3; ++round) {
    xdotool("mousemove " + point(cx, cy) + " click 1");
    // Pointer moves spread over a second or so, with no button held: that nothing follows them is the check.
    for (int i = 1; i <= 8; ++i) {
      xdotool("mousemove " + point(cx + 25 * i, cy + 15 * i));
      std::this_thread::sleep_for(150ms);
    }
    EXPECT_EQ(at(x.geometry(*main)), at(before_click))
        << "a click glued the window to the pointer (try " << round << ")";
  }

  // A double click maximizes, a second one restores the window where it was.
  const int screen_w = DisplayWidth(x.dpy, 0), screen_h = DisplayHeight(x.dpy, 0);
  xdotool("mousemove " + point(cx, cy) + " click --repeat 2 --delay 80 1");
  EXPECT_TRUE(wait_until([&] {
    const XRectangle g = x.geometry(*main);
    return g.x == 0 && g.y == 0 && g.width == screen_w && g.height == screen_h;
  })) << "a double click did not maximize: "
      << at(x.geometry(*main));
  xdotool("mousemove " + point(screen_w / 2, 22) + " click --repeat 2 --delay 80 1");
  EXPECT_TRUE(wait_until([&] {
    const XRectangle g = x.geometry(*main);
    return g.x == before_click.x && g.y == before_click.y && g.width == before_click.width &&
           g.height == before_click.height;
  })) << "a second double click did not restore it: "
      << at(x.geometry(*main));
  // Nothing follows the pointer after the double clicks either: these spread moves are the check.
  for (int i = 1; i <= 8; ++i) {
    xdotool("mousemove " + point(cx - 20 * i, cy + 25 * i));
    std::this_thread::sleep_for(150ms);
  }
  EXPECT_EQ(at(x.geometry(*main)), at(before_click)) << "the window followed the pointer after a double click";

  EXPECT_FALSE(probe->child->wait_exit(0ms));
}

// A notification watcher with a host, on the session bus, for as long as it lives.
class NotificationWatcher {
 public:
  NotificationWatcher() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    thread_ = std::thread([this] { run(); });
  }
  ~NotificationWatcher() {
    g_main_context_invoke(
        context_,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return FALSE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  bool owned() const { return owned_; }
  int items() const { return items_; }

 private:
  void run() {
    g_main_context_push_thread_default(context_);
    static const char kXml[] = "<node><interface name='org.kde.StatusNotifierWatcher'>"
                               "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
                               "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
                               "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
                               "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
                               "<property name='ProtocolVersion' type='i' access='read'/>"
                               "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
                               "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
                               "<signal name='StatusNotifierHostRegistered'/>"
                               "</interface></node>";
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    static const GDBusInterfaceVTable vtable{
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, GDBusMethodInvocation* call,
           gpointer self) {
          // Counted once the answer is on its way: a call to the program made after the count
          // reaches it behind the answer.
          g_dbus_method_invocation_return_value(call, nullptr);
          static_cast<NotificationWatcher*>(self)->items_++;
        },
        [](GDBusConnection*, const char*, const char*, const char*, const char* name, GError**, gpointer) -> GVariant* {
          if (std::string(name) == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
          if (std::string(name) == "ProtocolVersion") return g_variant_new_int32(0);
          return g_variant_new_strv(nullptr, 0);
        },
        nullptr,
        {}};
    const guint object = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable,
                                                           this, nullptr, nullptr);
    const guint name = g_bus_own_name_on_connection(
        bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer self) { static_cast<NotificationWatcher*>(self)->owned_ = true; },
        nullptr, this, nullptr);
    g_main_loop_run(loop_);
    g_bus_unown_name(name);
    g_dbus_connection_unregister_object(bus, object);
    g_object_unref(bus);
    g_dbus_node_info_unref(info);
    g_main_context_pop_thread_default(context_);
  }

  GMainContext* context_;
  GMainLoop* loop_;
  std::thread thread_;
  std::atomic<bool> owned_{false};
  std::atomic<int> items_{0};
};

// "Close" hides the window only where a tray can bring it back; on a desktop without one it
// goes to the taskbar, and once a notification host turns up, closing hides it again.
TEST_F(DesktopProgram, CloseMinimizesWithoutATrayAndHidesWithOne) {
  ASSERT_TRUE(start_probe(onboarded_home("velto-close-")));
  const std::optional<Window> main = active_main_window(x);
  ASSERT_TRUE(main) << "the main window did not show with the focus";
  ASSERT_TRUE(wait_until([&] {
    return probe->run("main", "return !!document.querySelector('button[aria-label=\\'Close\\']');") == "true";
  })) << "no Close button";
  // The red disc at the left of the title bar.
  auto click_close = [&] {
    const XRectangle g = x.geometry(*main);
    xdotool("mousemove " + std::to_string(g.x + 22) + " " + std::to_string(g.y + 22) + " click 1");
  };

  // No watcher and no system tray on this desktop: the window is minimized, not lost.
  click_close();
  ASSERT_TRUE(wait_until([&] { return !x.viewable(*main); })) << "Close left the window on the screen";
  // The window manager marks the window's state once it has seen it go.
  EXPECT_TRUE(wait_until([&] { return x.wm_state(*main) == 3; }))
      << "without a tray the closed window is not minimized";
  xdotool("windowactivate --sync " + std::to_string(*main));
  ASSERT_TRUE(wait_until([&] { return x.viewable(*main) && x.active() == *main; })) << "it did not come back";

  // A notification host turns up; the program's item registers with it.
  NotificationWatcher watcher;
  ASSERT_TRUE(wait_until([&] { return watcher.owned() && watcher.items() > 0; })) << "the item did not register";
  click_close();
  ASSERT_TRUE(wait_until([&] { return !x.viewable(*main); })) << "Close left the window on the screen";
  EXPECT_TRUE(wait_until([&] { return x.wm_state(*main) == 0; })) << "with a tray the closed window is not hidden";
  // The tray's "Open Velto" brings it back.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_TRUE(bus);
  std::optional<TrayItem> item;
  ASSERT_TRUE(wait_until([&] { return (item = find_tray_item(bus)).has_value(); })) << "no tray item on the bus";
  std::vector<std::pair<int, std::string>> items;
  ASSERT_TRUE(wait_until([&] { return (items = menu_items(bus, *item)).size() == 2; }));
  click_menu_item(bus, *item, items[0].first);
  EXPECT_TRUE(wait_until([&] { return x.viewable(*main) && x.active() == *main; })) << "Open Velto did not show it";
  g_object_unref(bus);

  EXPECT_FALSE(probe->child->wait_exit(0ms));
}

// The window manager's close is the title bar's Close: the window hides while a tray shows the
// program, for "Open Velto" to bring back; with no tray the program quits as "Quit Velto" does,
// with code 0 and nothing of its tray left in the temporary folder.
TEST_F(DesktopProgram, TheWindowManagersCloseHidesWithATrayAndQuitsWithout) {
  const fs::path home = onboarded_home("velto-wm-close-");
  const fs::path temp = home / "tmp";
  fs::create_directories(temp);
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_TRUE(bus);
  auto tray_folders = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(temp)) n += e.path().filename().string().starts_with("velto-tray-");
    return n;
  };
  // Started, with the main window focused and the tray item built by the setup step.
  auto start = [&](std::optional<TrayItem>& item) -> std::pair<std::unique_ptr<ChildProcess>, std::optional<Window>> {
    auto velto = start_velto(home, {"TMPDIR=" + temp.string()});
    std::optional<Window> main = active_main_window(x);
    if (!wait_until([&] { return (item = find_tray_item(bus)).has_value(); })) main.reset();
    return {std::move(velto), main};
  };

  {
    NotificationWatcher watcher;
    std::optional<TrayItem> item;
    auto [velto, main] = start(item);
    ASSERT_TRUE(main) << "the program did not start with its window and tray item";
    ASSERT_TRUE(wait_until([&] { return watcher.owned() && watcher.items() > 0; })) << "the item did not register";
    // Read from the program's loop, so it has taken the watcher's answer before the close comes.
    std::vector<std::pair<int, std::string>> items;
    ASSERT_TRUE(wait_until([&] { return (items = menu_items(bus, *item)).size() == 2; }));
    x.close_by_window_manager(*main);
    ASSERT_TRUE(wait_until([&] { return !x.viewable(*main); })) << "the window manager's close left the window";
    // The window manager marks the window withdrawn (hidden, not minimized) once it has seen it go.
    EXPECT_TRUE(wait_until([&] { return x.wm_state(*main) == 0; })) << "with a tray the closed window is not hidden";
    EXPECT_FALSE(velto->wait_exit(0ms)) << "with a tray the close ended the program";
    click_menu_item(bus, *item, items[0].first);
    EXPECT_TRUE(wait_until([&] { return x.viewable(*main) && x.active() == *main; })) << "Open Velto did not show it";
    click_menu_item(bus, *item, items[1].first);
    EXPECT_EQ(velto->wait_exit(kLimit), std::optional<int>(0));
    EXPECT_EQ(tray_folders(), 0) << "the tray's folder was left behind";
  }

  // No notification host and no system tray: the close is the way to end the program.
  std::optional<TrayItem> item;
  auto [velto, main] = start(item);
  ASSERT_TRUE(main) << "the program did not start with its window and tray item";
  EXPECT_EQ(tray_folders(), 1);
  x.close_by_window_manager(*main);
  EXPECT_EQ(velto->wait_exit(kLimit), std::optional<int>(0)) << "without a tray the close did not quit";
  EXPECT_EQ(tray_folders(), 0) << "the tray's folder was left behind";
  g_object_unref(bus);
}

// Text typed into the dictionary and not yet left is saved as leaving the field would save it, by
// every way of quitting: the tray's "Quit Velto", the window manager's close on a desktop
// without a tray, and a service manager's SIGTERM. Typing alone saves nothing.
TEST_F(DesktopProgram, TheDictionaryTextTypedButNotLeftIsSavedByEveryQuit) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_TRUE(bus);
  enum class Quit { Tray, WindowManager, Sigterm };
  for (Quit how : {Quit::Tray, Quit::WindowManager, Quit::Sigterm}) {
    SCOPED_TRACE(how == Quit::Tray ? "the tray" : how == Quit::WindowManager ? "the window manager" : "SIGTERM");
    const fs::path home = onboarded_home("velto-dict-quit-");
    const fs::path config = home / "app.karnu.velto" / "config.json";
    std::optional<NotificationWatcher> watcher;
    if (how == Quit::Tray) watcher.emplace();
    ASSERT_TRUE(start_probe(home));
    const std::optional<Window> main = active_main_window(x);
    ASSERT_TRUE(main) << "the main window did not show with the focus";
    std::optional<TrayItem> item;
    std::vector<std::pair<int, std::string>> items;
    if (how == Quit::Tray) {
      ASSERT_TRUE(wait_until([&] { return watcher->owned() && watcher->items() > 0; })) << "the item did not register";
      ASSERT_TRUE(wait_until([&] { return (item = find_tray_item(bus)).has_value(); })) << "no tray item on the bus";
      ASSERT_TRUE(wait_until([&] { return (items = menu_items(bus, *item)).size() == 2; }));
    }
    ASSERT_TRUE(wait_until([&] {
      return probe->run(
                 "main",
                 "const b = [...document.querySelectorAll('nav button')].find(b => b.textContent === 'Settings');"
                 " b?.click(); const t = document.querySelector('textarea[aria-label=\"Dictionary\"]');"
                 " t?.focus(); return !!t && document.activeElement === t;") == "true";
    })) << "no Dictionary field to type into";
    xdotool("windowactivate --sync " + std::to_string(*main));
    ASSERT_TRUE(wait_until([&] { return x.active() == *main; }));
    xdotool("type --delay 30 'teh => the'");
    ASSERT_TRUE(wait_until([&] {
      return probe->run("main", "return document.activeElement?.value ?? null;") == "\"teh => the\"";
    })) << "the typing did not arrive in the field";
    EXPECT_EQ(read_text(config).find("teh"), std::string::npos) << "typing alone saved: " << read_text(config);

    switch (how) {
      case Quit::Tray: click_menu_item(bus, *item, items[1].first); break;
      case Quit::WindowManager: x.close_by_window_manager(*main); break;
      case Quit::Sigterm: ::kill(probe->child->pid(), SIGTERM); break;
    }
    EXPECT_EQ(probe->child->wait_exit(kLimit), std::optional<int>(0));
    const auto saved = nlohmann::json::parse(read_text(config), nullptr, false);
    EXPECT_EQ(saved.value("customDict", std::string("(none)")), "teh => the") << read_text(config);
  }
  g_object_unref(bus);
}

// What the program holds on the clipboard when it quits stays there for other programs, with no
// clipboard manager on the desktop: it is served on until another program takes the clipboard.
TEST_F(DesktopProgram, TheClipboardItHoldsOutlivesItsQuit) {
  ASSERT_TRUE(start_probe(onboarded_home("velto-clip-quit-")));
  ASSERT_EQ(probe->run("main", "await window.__VELTO__.invoke('copy_text', {text: 'CLIP ไทย'}); return true;"), "true");
  ::kill(probe->child->pid(), SIGTERM);
  EXPECT_EQ(probe->child->wait_exit(kLimit), std::optional<int>(0));
  EXPECT_EQ(velto::test::xclip_get("clipboard", "UTF8_STRING"), "CLIP ไทย");
  // Another program's copy ends the keeper's part.
  ASSERT_TRUE(velto::test::xclip_put("clipboard", "UTF8_STRING", "next"));
  EXPECT_EQ(velto::test::xclip_get("clipboard", "UTF8_STRING"), "next");
}

// Every frame of the transparent overlay starts from a clear window: its translucent surface
// stays translucent, no hue of an earlier phase (the error's red, the check's green, the
// accent's blue) stays under a later one, and outside its shape the desktop shows unchanged.
// Run under each compositor the launcher offers.
TEST_F(DesktopProgram, TheOverlayRedrawsCleanInEveryPhase) {
  const fs::path home = onboarded_home("velto-redraw-");
  const fs::path config = home / "app.karnu.velto" / "config.json";
  ASSERT_TRUE(start_probe(home));
  const auto windows = program_windows(x);
  ASSERT_TRUE(windows) << "the main window did not show with the focus";
  std::optional<Window> main = windows->main, overlay = windows->overlay;
  // Only the desktop behind the overlay.
  xdotool("windowminimize --sync " + std::to_string(*main));

  auto send = [&](const std::string& event, const std::string& payload) {
    ASSERT_TRUE(probe->run("overlay", "window.__VELTO_RECEIVE__(JSON.stringify({k:'event',event:'" + event +
                                          "',payload:" + payload + "})); return true;"));
  };
  struct Region {
    XRectangle g;
    std::vector<uint32_t> px;
  };
  auto grab = [&](const XRectangle& g) {
    Display::Picture shot = x.area(g);
    if (shot.rgb.size() != size_t(g.width) * g.height) shot.rgb.assign(size_t(g.width) * g.height, 0);
    return Region{g, std::move(shot.rgb)};
  };
  auto channel_near = [](uint32_t v, int expected, int slack) {
    for (int shift : {16, 8, 0})
      if (std::abs(int((v >> shift) & 0xff) - expected) > slack) return false;
    return true;
  };
  // Pixels of each hue in a region: the error's red, the check's green, the accent's blue.
  struct Hues {
    int red = 0, green = 0, blue = 0;
  };
  auto hues = [](const Region& r) {
    Hues h;
    for (uint32_t v : r.px) {
      const int cr = (v >> 16) & 0xff, cg = (v >> 8) & 0xff, cb = v & 0xff;
      h.red += cr > cg + 50 && cr > cb + 50;
      h.green += cg > cr + 40 && cg > cb + 10;
      h.blue += cb > cr + 50 && cb > cg + 20;
    }
    return h;
  };

  // At a scale factor above 1 every length on the screen is that many device pixels.
  const int scale = desktop_scale();
  for (const std::string shape : {"pill", "orb", "bar"}) {
    SCOPED_TRACE(shape);
    if (shape != "pill") {
      ASSERT_EQ(probe->run("main", "const c = await window.__VELTO__.invoke('get_config'); c.overlayShape = '" + shape +
                                       "'; await window.__VELTO__.invoke('set_config', {config: c}); return true;"),
                "true");
      ASSERT_TRUE(wait_until([&] { return read_text(config).find("\"" + shape + "\"") != std::string::npos; }));
    }
    xdotool("keydown alt+space");
    const unsigned short width = (shape == "pill" ? 300 : shape == "orb" ? 160 : 560) * scale;
    ASSERT_TRUE(wait_until([&] { return x.viewable(*overlay) && x.geometry(*overlay).width == width; }))
        << "the hotkey did not show the overlay in its shape";
    const XRectangle g = x.geometry(*overlay);
    const uint32_t desktop = grab({short(g.x - 6), short(g.y), 1, 1}).px[0];
    // The compositor may show a window it has just been told of a moment later.
    wait_until([&] { return grab({short(g.x + g.width / 2), short(g.y + g.height / 2), 1, 1}).px[0] != desktop; }, 10s);
    const std::string shots = std::string(VELTO_SHOTS) + "/desktop-overlay" +
                              (scale > 1 ? "-scale" + std::to_string(scale) : "");
    // The overlay and some of the desktop around it.
    const short margin = short(40 * scale);
    const XRectangle around{short(g.x - margin), short(g.y - margin), static_cast<unsigned short>(g.width + 2 * margin),
                            static_cast<unsigned short>(g.height + 2 * margin)};
    // The whole shape: the pill and the bar end in the accent's blue of the elapsed time.
    if (shape != "orb") {
      const XRectangle right{short(g.x + g.width * 4 / 5), g.y, static_cast<unsigned short>(g.width / 5), g.height};
      const bool whole = wait_until([&] { return hues(grab(right)).blue >= 8 * scale * scale; }, 60s);
      EXPECT_TRUE(whole) << "no elapsed time at the shape's right end; see " << shots << "-" << shape
                         << "-listening.png";
    }
    save_png(x.area(around), shots + "-" + shape + "-listening.png");
    const int desk = int((desktop >> 16) & 0xff);
    // The surface: near white at 82 %, over the desktop. A spot of it that no phase draws on.
    const int surface = int(std::lround(0.82 * 254 + 0.18 * desk));
    const int sx = g.width / 2, sy = (shape == "orb" ? 22 : 6) * scale;
    bool done_once = false;
    for (const std::string phase : {"transcribing", "polishing", "done", "error", "done"}) {
      SCOPED_TRACE(phase);
      auto show_phase = [&] {
        if (phase == "done") send("dictation:result", R"({"text":"x","words":22})");
        if (phase == "error") send("dictation:error", R"({"message":"timed out"})");
        send("dictation:state", "'" + phase + "'");
      };
      show_phase();
      // The program's own "listening" for the held hotkey may reach the page after the phase
      // sent here on a loaded machine, so the phase is sent again while it is not drawn.
      auto sent_at = std::chrono::steady_clock::now();
      // Drawn: the phase's own hue and no other, the surface spot is the translucent surface,
      // and the corners are the desktop.
      Region r;
      const bool clean = wait_until(
          [&] {
            if (std::chrono::steady_clock::now() - sent_at > 5s) {
              show_phase();
              sent_at = std::chrono::steady_clock::now();
            }
            r = grab(g);
            const auto at = [&](int xx, int yy) { return r.px[size_t(yy) * g.width + xx]; };
            const Hues h = hues(r);
            const bool hue = phase == "transcribing" ? !h.red && !h.green && !h.blue
                             : phase == "polishing"  ? h.blue && !h.red && !h.green
                             : phase == "done"       ? h.green && !h.red && !h.blue
                                                     : h.red && !h.green && !h.blue;
            return hue && channel_near(at(sx, sy), surface, 8) && at(0, 0) == desktop &&
                   at(g.width - 1, 0) == desktop && at(0, g.height - 1) == desktop &&
                   at(g.width - 1, g.height - 1) == desktop;
          },
          60s);
      const std::string png = shots + "-" + shape + "-" + phase + (done_once ? "-again" : "") + ".png";
      save_png(x.area(around), png);
      EXPECT_TRUE(clean) << "not drawn clean over the desktop; see " << png;
      if (phase == "done") done_once = true;
    }
    xdotool("keyup alt+space");
    ASSERT_TRUE(wait_until([&] { return !x.viewable(*overlay); })) << "the overlay stayed after the release";
  }

  EXPECT_FALSE(probe->child->wait_exit(0ms));
}

// Without a compositing manager the overlay cannot let the desktop through its transparent
// pixels, so it is cut to the shape it draws: the desktop shows around the pill, the pill is its
// surface colour at full strength, and a compositor that starts or stops is followed.
TEST_F(DesktopProgram, WithoutACompositorTheDesktopShowsAroundTheOverlaysShape) {
  if (XGetSelectionOwner(x.dpy, XInternAtom(x.dpy, "_NET_WM_CM_S0", False)))
    GTEST_SKIP() << "a compositor runs; the desktop without one has its own run";
  // A desktop of a colour no transparent pixel shows by accident.
  const uint32_t desktop = 0x4a7a5a;
  XSetWindowBackground(x.dpy, DefaultRootWindow(x.dpy), desktop);
  XClearWindow(x.dpy, DefaultRootWindow(x.dpy));
  XSync(x.dpy, False);
  ASSERT_TRUE(start_probe(onboarded_home("velto-shaped-")));
  const auto windows = program_windows(x);
  ASSERT_TRUE(windows) << "the main window did not show with the focus";
  std::optional<Window> main = windows->main, overlay = windows->overlay;
  xdotool("windowminimize --sync " + std::to_string(*main));
  const int scale = desktop_scale();
  xdotool("keydown alt+space");
  ASSERT_TRUE(wait_until([&] { return x.viewable(*overlay) && x.geometry(*overlay).width == 300 * scale; }))
      << "the hotkey did not show the overlay";
  const XRectangle g = x.geometry(*overlay);
  // Near white, alone or at 82 % over the desktop, channel by channel.
  auto surface_at = [&](uint32_t v, uint32_t under, bool composited) {
    for (int shift : {16, 8, 0}) {
      const int desk = int((under >> shift) & 0xff);
      const int expected = composited ? int(std::lround(0.82 * 254 + 0.18 * desk)) : 254;
      if (std::abs(int((v >> shift) & 0xff) - expected) > 8) return false;
    }
    return true;
  };
  // The corners outside the rounded ends are the desktop; the top middle is the pill's surface,
  // opaque without a compositor and 82 % over the desktop with one.
  // The overlay and some of the desktop around it.
  const short margin = short(40 * scale);
  const XRectangle around{short(g.x - margin), short(g.y - margin), static_cast<unsigned short>(g.width + 2 * margin),
                          static_cast<unsigned short>(g.height + 2 * margin)};
  auto shows = [&](bool composited) {
    const Display::Picture shot = x.area(around);
    if (shot.rgb.empty()) return false;
    const auto at = [&](int xx, int yy) { return shot.at(xx - around.x, yy - around.y); };
    // A compositor paints the desktop's background itself.
    const uint32_t desk = composited ? at(g.x - 6, g.y + g.height / 2) : desktop;
    const int right = g.x + g.width - 1, bottom = g.y + g.height - 1;
    return at(g.x, g.y) == desk && at(right, g.y) == desk && at(g.x, bottom) == desk && at(right, bottom) == desk &&
           surface_at(at(g.x + g.width / 2, g.y + 6 * scale), desk, composited);
  };
  const bool shaped = wait_until([&] { return shows(false); });
  const std::string shots = std::string(VELTO_SHOTS) + "/desktop-overlay" +
                            (scale > 1 ? "-scale" + std::to_string(scale) : "");
  save_png(x.area(around), shots + "-shaped.png");
  EXPECT_TRUE(shaped) << "the overlay hides the desktop around its shape";
  // A compositor starts: the pill turns translucent; it stops: the shape comes back.
  {
    ChildOptions quiet;
    quiet.pipe_stdin = false;
    ChildProcess compositor({"/usr/bin/xcompmgr"}, quiet);
    const bool followed = wait_until([&] { return shows(true); });
    save_png(x.area(around), shots + "-composited-later.png");
    EXPECT_TRUE(followed) << "the overlay did not follow the compositor";
    compositor.kill_now();
  }
  EXPECT_TRUE(wait_until([&] { return shows(false); })) << "the shape did not come back without the compositor";
  xdotool("keyup alt+space");
  EXPECT_TRUE(wait_until([&] { return !x.viewable(*overlay); }));
}

// The window manager has handled every request that reached the server before this: it answers
// a frame-extents request of a window of ours, and requests are handled in order.
void window_manager_caught_up(Display& x) {
  const Window probe = XCreateSimpleWindow(x.dpy, DefaultRootWindow(x.dpy), 0, 0, 10, 10, 0, 0, 0);
  XSelectInput(x.dpy, probe, PropertyChangeMask);
  const Atom extents = XInternAtom(x.dpy, "_NET_FRAME_EXTENTS", False);
  for (int round = 0; round < 2; ++round) {
    XDeleteProperty(x.dpy, probe, extents);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = probe;
    e.xclient.message_type = XInternAtom(x.dpy, "_NET_REQUEST_FRAME_EXTENTS", False);
    e.xclient.format = 32;
    XSendEvent(x.dpy, DefaultRootWindow(x.dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(x.dpy, False);
    EXPECT_TRUE(wait_until([&] {
      Atom type;
      int format;
      unsigned long n = 0, after;
      unsigned char* data = nullptr;
      XGetWindowProperty(x.dpy, probe, extents, 0, 4, False, XA_CARDINAL, &type, &format, &n, &after, &data);
      if (data) XFree(data);
      return n == 4;
    })) << "the window manager did not answer";
  }
  XDestroyWindow(x.dpy, probe);
  XSync(x.dpy, False);
}

// The X server's time now, read from a property change of the window (as toolkits do).
unsigned long server_time(Display& x, Window w) {
  XSelectInput(x.dpy, w, PropertyChangeMask);
  const Atom stamp = XInternAtom(x.dpy, "VELTO_TEST_STAMP", False);
  XChangeProperty(x.dpy, w, stamp, XA_STRING, 8, PropModeReplace, nullptr, 0);
  XEvent e{};
  do XWindowEvent(x.dpy, w, PropertyChangeMask, &e);
  while (e.xproperty.atom != stamp);
  return e.xproperty.time;
}

TEST_F(DesktopProgram, AWindowTheUserTurnedToSinceTheStartKeepsTheFocusWhenTheMainWindowAppears) {
  // The user turns to another program's window while Velto's pages load: one that was not the
  // active window at the start, or the one that was, worked in since (its toolkit writes the time
  // of the user's last key or click as its _NET_WM_USER_TIME).
  for (const bool same_window : {false, true}) {
    SCOPED_TRACE(same_window ? "worked in the window active at the start" : "activated another window");
    std::vector<Window> others;
    for (int i = 0; i < 2; ++i) {
      others.push_back(
          XCreateSimpleWindow(x.dpy, DefaultRootWindow(x.dpy), 40 + 340 * i, 40, 320, 200, 0, 0, 0xffffff));
      XMapWindow(x.dpy, others.back());
    }
    XSync(x.dpy, False);
    ASSERT_TRUE(wait_until([&] { return x.viewable(others[0]) && x.viewable(others[1]); }));
    xdotool("windowactivate --sync " + std::to_string(others[0]));
    const Window other = same_window ? others[0] : others[1];
    const fs::path home = onboarded_home("velto-focus-");
    auto velto = start_velto(home);
    // The program's windows exist, still unmapped while its pages load.
    ASSERT_TRUE(wait_until([&] { return x.find("Velto Overlay").has_value(); })) << "no windows";
    auto managed_main = [&]() -> std::optional<Window> {
      for (Window w : x.clients())
        if (x.title(w) == "Velto") return w;
      return std::nullopt;
    };
    const unsigned long now = server_time(x, other);
    XChangeProperty(x.dpy, other, XInternAtom(x.dpy, "_NET_WM_USER_TIME", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&now), 1);
    XSync(x.dpy, False);
    xdotool("windowactivate --sync " + std::to_string(other));
    ASSERT_FALSE(managed_main()) << "the main window was up before the user turned to the other window";
    std::optional<Window> main;
    ASSERT_TRUE(wait_until([&] { return (main = managed_main()) && x.viewable(*main); }))
        << "the main window did not appear";
    window_manager_caught_up(x);
    EXPECT_EQ(x.active(), other) << "the main window took the focus";
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x.dpy, &focus, &revert);
    EXPECT_EQ(focus, other);
    velto->kill_now();
    for (Window w : others) XDestroyWindow(x.dpy, w);
    XSync(x.dpy, False);
  }
}

}  // namespace
