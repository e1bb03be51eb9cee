#include "platform/input/x11_synthesizer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/debug_env.h"
#include "platform/input/typing_plan.h"
#include "platform/x11/x11_error_trap.h"
#include "platform/input/x11_keymap.h"

// Xlib last: its macros (None, Bool, Status ...) would clash with our own names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace velto::platform::input {

namespace {

// A program looks a remapped key up when it reads the key event, not when it was sent, so a
// lent key code keeps its symbol until the focused program has read every key sent with it.
// A program that answers _NET_WM_PING answers after the events queued before the ping: that
// answer is the sign, whatever the load, within a generous limit. For a program that does not
// take part, a fixed time stands in.
constexpr auto kReadLimit = std::chrono::seconds(3);
constexpr auto kSettle = std::chrono::milliseconds(100);

constexpr const char* kLost = "input: lost the connection to the X display";

class X11Synthesizer final : public InputSynthesizer {
 public:
  X11Synthesizer(Display* dpy, X11Keymap map) : dpy_(dpy), map_(std::move(map)) {
    XSetIOErrorExitHandler(dpy_, &X11Synthesizer::on_connection_lost, this);
  }

  ~X11Synthesizer() override {
    if (!lost_) {
      for (auto it = held_.rbegin(); it != held_.rend(); ++it) XTestFakeKeyEvent(dpy_, *it, False, CurrentTime);
      held_.clear();
      if (borrowed_ > 0) {
        XSync(dpy_, False);
        wait_until_read();
        (void)map_spare({});
      }
      x11::X11ErrorTrap trap(dpy_);
      XSync(dpy_, False);
    }
    XCloseDisplay(dpy_);
  }

  Result<void> type_text(std::string_view utf8) override {
    auto strokes = keysyms_for_text(utf8);
    if (!strokes) return Error{strokes.error()};
    if (strokes->empty()) return ok();
    const auto on_map = [this](uint32_t ks) { return map_.find(ks).has_value(); };
    auto chunks = plan_chunks(*strokes, on_map, map_.lendable());
    if (!chunks) return Error{chunks.error()};
    if (debug_enabled())
      std::fprintf(stderr, "[input] typing %zu characters in %zu chunks (%zu keysyms lendable)\n", strokes->size(),
                   chunks->size(), map_.lendable());
    if (lost_) return err(kLost);
    let_go_of_held_modifiers();
    auto typed = type_chunks(*strokes, *chunks);
    if (!typed) {
      // Leave no key down and no borrowed key code behind.
      set_shift(false);
      (void)map_spare({});
    }
    return typed;
  }

  Result<void> press(Key key) override {
    if (lost_) return err(kLost);
    let_go_of_held_modifiers();
    auto kc = keycode_for(key);
    if (!kc) return Error{kc.error()};
    fake(*kc, true);
    return sync("a key press");
  }

  Result<void> release(Key key) override {
    if (lost_) return err(kLost);
    auto kc = keycode_for(key);
    if (!kc) return Error{kc.error()};
    fake(*kc, false);
    return sync("a key release");
  }

  Result<void> click(Key key) override {
    if (lost_) return err(kLost);
    let_go_of_held_modifiers();
    auto kc = keycode_for(key);
    if (!kc) return Error{kc.error()};
    fake(*kc, true);
    fake(*kc, false);
    return sync("a key click");
  }

 private:
  static void on_connection_lost(Display*, void* self) { static_cast<X11Synthesizer*>(self)->lost_ = true; }

  void fake(uint8_t kc, bool down) {
    XTestFakeKeyEvent(dpy_, kc, down ? True : False, CurrentTime);
    auto it = std::find(held_.begin(), held_.end(), kc);
    if (down && it == held_.end()) held_.push_back(kc);
    if (!down && it != held_.end()) held_.erase(it);
  }

  Result<void> sync(const char* what) {
    x11::X11ErrorTrap trap(dpy_);
    XSync(dpy_, False);
    if (lost_) return err(kLost);
    if (trap.error()) return err(std::string("input: the X server refused ") + what + ": " + trap.error_text());
    return ok();
  }

  // A modifier the user still holds (the hotkey's Alt after Space went up) would turn our keys
  // into shortcuts; let go of every one we did not press ourselves.
  void let_go_of_held_modifiers() {
    char keys[32] = {0};
    XQueryKeymap(dpy_, keys);
    for (uint8_t kc : map_.modifier_keys()) {
      const bool down = (keys[kc / 8] >> (kc % 8)) & 1;
      if (down && std::find(held_.begin(), held_.end(), kc) == held_.end())
        XTestFakeKeyEvent(dpy_, kc, False, CurrentTime);
    }
  }

  void set_shift(bool down) {
    const uint8_t kc = map_.shift_key();
    if (!kc) return;
    const bool held = std::find(held_.begin(), held_.end(), kc) != held_.end();
    if (held != down) fake(kc, down);
  }

  // Puts the keysyms on the first spare key codes, and the empty mapping back on every other one
  // lent out before, in one request; then one round trip.
  Result<void> map_spare(const std::vector<uint32_t>& keysyms) {
    map_.lend(dpy_, keysyms, borrowed_);
    borrowed_ = keysyms.size();
    return sync("a keyboard mapping change");
  }

  Result<void> type_chunks(const std::vector<uint32_t>& strokes, const std::vector<Chunk>& chunks) {
    for (size_t c = 0; c < chunks.size(); ++c) {
      const Chunk& chunk = chunks[c];
      // The keys of the chunk before must have been read before their key codes change.
      if (c > 0 && borrowed_ > 0 && !chunk.missing.empty()) wait_until_read();
      if (!chunk.missing.empty()) VELTO_TRY_VOID(map_spare(chunk.missing));
      for (size_t i = chunk.begin; i < chunk.end; ++i) {
        KeyStroke stroke;
        if (auto on_map = map_.find(strokes[i])) {
          stroke = *on_map;
        } else {
          const auto at = std::find(chunk.missing.begin(), chunk.missing.end(), strokes[i]) - chunk.missing.begin();
          stroke = map_.lent_stroke(static_cast<size_t>(at));
        }
        set_shift(stroke.shift);
        fake(stroke.keycode, true);
        fake(stroke.keycode, false);
      }
      set_shift(false);
      VELTO_TRY_VOID(sync("key events"));
    }
    if (borrowed_ > 0) {
      wait_until_read();
      VELTO_TRY_VOID(map_spare({}));
    }
    return ok();
  }

  // Returns once the program with the focus has read every key sent so far (see kReadLimit).
  void wait_until_read() {
    const Window pinged = ping_target();
    if (pinged == 0) {
      if (debug_enabled()) std::fprintf(stderr, "[input] the focused program answers no ping; waiting a fixed time\n");
      std::this_thread::sleep_for(kSettle);
    } else {
      const auto start = std::chrono::steady_clock::now();
      const bool answered = await_pong(pinged);
      if (debug_enabled()) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::fprintf(stderr, answered ? "[input] the focused program read its keys in %lld ms\n"
                                      : "[input] the focused program did not answer in %lld ms\n",
                     static_cast<long long>(ms.count()));
      }
    }
  }

  // The top-level window with the focus, if its program answers pings and is not this process
  // (whose loop waits for us); the ping is sent to it. 0 otherwise.
  Window ping_target() {
    x11::X11ErrorTrap trap(dpy_);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    const Atom ping = XInternAtom(dpy_, "_NET_WM_PING", False);
    const Atom protocols = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    const Window root = DefaultRootWindow(dpy_);
    Window w = focus;
    while (w != 0 && w != PointerRoot && w != root) {
      Atom* list = nullptr;
      int n = 0;
      bool answers = false;
      if (XGetWMProtocols(dpy_, w, &list, &n)) {
        answers = std::find(list, list + n, ping) != list + n;
        XFree(list);
        if (n > 0) {
          if (!answers || owned_by_this_process(w)) return 0;
          break;
        }
      }
      Window parent = 0, root_ret = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(dpy_, w, &root_ret, &parent, &children, &count)) return 0;
      if (children) XFree(children);
      w = parent;
    }
    if (w == 0 || w == PointerRoot || w == root) return 0;

    // The answer goes to the root window, to clients that listen for its substructure.
    XSelectInput(dpy_, root, SubstructureNotifyMask);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = protocols;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(ping);
    ev.xclient.data.l[1] = static_cast<long>(++ping_serial_);
    ev.xclient.data.l[2] = static_cast<long>(w);
    XSendEvent(dpy_, w, False, NoEventMask, &ev);
    XSync(dpy_, False);
    if (trap.error()) return 0;
    return w;
  }

  bool owned_by_this_process(Window w) {
    const Atom pid_atom = XInternAtom(dpy_, "_NET_WM_PID", True);
    if (pid_atom == 0) return false;
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    bool ours = false;
    if (XGetWindowProperty(dpy_, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
            Success &&
        data) {
      ours = format == 32 && n == 1 && static_cast<long>(*reinterpret_cast<unsigned long*>(data)) == getpid();
      XFree(data);
    }
    return ours;
  }

  bool await_pong(Window pinged) {
    const Atom ping = XInternAtom(dpy_, "_NET_WM_PING", False);
    const auto limit = std::chrono::steady_clock::now() + kReadLimit;
    bool answered = false;
    while (!answered && !lost_) {
      while (!answered && XPending(dpy_) > 0) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        answered = ev.type == ClientMessage && ev.xclient.format == 32 &&
                   ev.xclient.data.l[0] == static_cast<long>(ping) &&
                   ev.xclient.data.l[1] == static_cast<long>(ping_serial_) &&
                   ev.xclient.data.l[2] == static_cast<long>(pinged);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
      if (answered || left.count() <= 0) break;
      pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
      (void)poll(&fd, 1, static_cast<int>(std::min<int64_t>(left.count(), 50)));
    }
    XSelectInput(dpy_, DefaultRootWindow(dpy_), NoEventMask);
    // What the root sent meanwhile is of no use here.
    XSync(dpy_, True);
    return answered;
  }

  Result<uint8_t> keycode_for(Key key) {
    if (key == Key::Control) {
      if (!map_.control_key()) return err("input: the keyboard map has no Control key");
      return map_.control_key();
    }
    // The keyboard's own v key, from the map as it is now: a key code another program lent to
    // a v may already have changed again by the time the focused program reads the key.
    if (auto now = X11Keymap::read(dpy_)) {
      if (auto v = now->first_level_key(XK_v)) {
        if (debug_enabled()) std::fprintf(stderr, "[input] the v key is key code %d\n", *v);
        return *v;
      }
    }
    // No key types a lower-case v in this layout: lend one for this synthesizer's life.
    if (borrowed_ == 0) {
      if (map_.spare().empty()) return err("input: no key types a lower-case v, and no spare key code is free");
      VELTO_TRY_VOID(map_spare({static_cast<uint32_t>(XK_v)}));
    }
    return map_.lent_stroke(0).keycode;
  }

  Display* dpy_;
  X11Keymap map_;
  std::vector<uint8_t> held_;  // keys we pressed and have not released
  size_t borrowed_ = 0;        // spare key codes now carrying a symbol of ours
  unsigned long ping_serial_ = 0;
  bool lost_ = false;
};

}  // namespace

Result<std::unique_ptr<InputSynthesizer>> make_x11_synthesizer() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return err("input: no X display (DISPLAY is not set)");
  Display* dpy = XOpenDisplay(name);
  if (!dpy) return err(std::string("input: cannot open the X display ") + name);
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(dpy, &event, &error, &major, &minor)) {
    XCloseDisplay(dpy);
    return err(std::string("input: the X display ") + name + " has no XTEST extension");
  }
  auto map = X11Keymap::read(dpy);
  if (!map) {
    XCloseDisplay(dpy);
    return Error{map.error()};
  }
  return std::unique_ptr<InputSynthesizer>(std::make_unique<X11Synthesizer>(dpy, std::move(*map)));
}

}  // namespace velto::platform::input
