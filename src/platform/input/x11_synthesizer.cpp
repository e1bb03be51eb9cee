#include "platform/input/x11_synthesizer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/debug_env.h"
#include "base/diagnostic_line.h"
#include "platform/input/typing_plan.h"
#include "platform/input/x11_keymap.h"
#include "platform/input/x11_ping.h"
#include "platform/x11/x11_error_trap.h"
#include "platform/x11/x11_focused_window.h"

// Xlib last: its macros (None, Bool, Status ...) would clash with our own names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace velto::platform::input {

namespace {

// A key code lent before must change for another symbol while its reader may not be done with
// it: a program that answers _NET_WM_PING answers after the events queued before the ping, within
// a generous limit; for one that does not take part, a fixed time is the best there is.
constexpr auto kReadLimit = std::chrono::seconds(3);
constexpr auto kSettle = std::chrono::milliseconds(100);

constexpr const char* kLost = "input: lost the connection to the X display";

class X11Synthesizer final : public InputSynthesizer {
 public:
  X11Synthesizer(Display* dpy, X11Keymap map, X11KeyLender& lender) : dpy_(dpy), map_(std::move(map)), lender_(lender) {
    XSetIOErrorExitHandler(dpy_, &X11Synthesizer::on_connection_lost, this);
  }

  ~X11Synthesizer() override {
    if (!lost_) {
      for (auto it = held_.rbegin(); it != held_.rend(); ++it) XTestFakeKeyEvent(dpy_, *it, False, CurrentTime);
      held_.clear();
      // Lent key codes stay with the lender, which gives them back once it is safe.
      x11::X11ErrorTrap trap(dpy_);
      XSync(dpy_, False);
    }
    XCloseDisplay(dpy_);
  }

  Result<void> type_text(std::string_view utf8) override {
    auto strokes = keysyms_for_text(utf8);
    if (!strokes) return Error{strokes.error()};
    if (strokes->empty()) return ok();
    if (lost_) return err(kLost);
    auto held = lender_.hold();
    // The map as it is now, with what the lender still has out.
    auto now = X11Keymap::read(dpy_, lender_.lent_codes());
    if (!now) return Error{now.error()};
    map_ = std::move(*now);
    lender_.take_stock(map_);
    const auto on_map = [this](uint32_t ks) { return map_.find(ks).has_value(); };
    auto chunks = plan_chunks(*strokes, on_map, map_.lendable());
    if (!chunks) return Error{chunks.error()};
    if (debug_enabled())
      write_diagnostic("[input] typing " + std::to_string(strokes->size()) + " characters in " +
                       std::to_string(chunks->size()) + " chunks (" + std::to_string(map_.lendable()) +
                       " keysyms lendable)");
    const KeyReader reader = focused_reader();
    let_go_of_held_modifiers();
    auto typed = type_chunks(*strokes, *chunks, reader);
    // Leave no key down; what was sent is the lender's to follow, also after a failure.
    set_shift(false);
    lender_.sent(reader);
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

  // Lends key codes to the keysyms, after their earlier readers are done, in one request; then
  // one round trip. The strokes, one per keysym.
  Result<std::vector<KeyStroke>> lend(const std::vector<uint32_t>& keysyms, const KeyReader& reader,
                                      bool plain_only = false) {
    auto lending = lender_.lend(keysyms, reader, plain_only);
    if (lending.strokes.size() != keysyms.size()) return err("input: too few spare key codes for the text");
    for (const KeyReader& earlier : lending.wait_for) wait_until_read(earlier);
    if (!lending.changes.empty()) {
      map_.write(dpy_, lending.changes);
      VELTO_TRY_VOID(sync("a keyboard mapping change"));
    }
    return std::move(lending.strokes);
  }

  Result<void> type_chunks(const std::vector<uint32_t>& strokes, const std::vector<Chunk>& chunks,
                           const KeyReader& reader) {
    for (const Chunk& chunk : chunks) {
      std::vector<KeyStroke> lent;
      if (!chunk.missing.empty()) {
        auto r = lend(chunk.missing, reader);
        if (!r) return Error{r.error()};
        lent = std::move(*r);
      }
      for (size_t i = chunk.begin; i < chunk.end; ++i) {
        KeyStroke stroke;
        if (auto on_map = map_.find(strokes[i])) {
          stroke = *on_map;
        } else {
          const auto at = std::find(chunk.missing.begin(), chunk.missing.end(), strokes[i]) - chunk.missing.begin();
          stroke = lent[static_cast<size_t>(at)];
        }
        set_shift(stroke.shift);
        fake(stroke.keycode, true);
        fake(stroke.keycode, false);
      }
      set_shift(false);
      VELTO_TRY_VOID(sync("key events"));
    }
    return ok();
  }

  KeyReader focused_reader() {
    const x11::FocusedWindow w = x11::focused_window(dpy_);
    return KeyReader{.window = w.window, .pings = w.answers_ping, .ours = w.pid == static_cast<long>(getpid())};
  }

  // Returns once the program that read keys sent earlier has read every one (see kReadLimit).
  // Our own loop waits for this very call, so for our windows there is nothing to wait for.
  void wait_until_read(const KeyReader& earlier) {
    if (earlier.ours) return;
    if (!earlier.pings || earlier.window == 0) {
      if (debug_enabled()) write_diagnostic("[input] the focused program answers no ping; waiting a fixed time");
      std::this_thread::sleep_for(kSettle);
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    const bool answered = ping_and_wait(dpy_, earlier.window, ++ping_serial_, kReadLimit);
    if (debug_enabled()) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      write_diagnostic(std::string(answered ? "[input] the focused program read its keys in "
                                            : "[input] the focused program did not answer in ") +
                       std::to_string(static_cast<long long>(ms.count())) + " ms");
    }
  }

  WindowClass focused_class() override {
    if (lost_) return {};
    const x11::FocusedWindow w = x11::focused_window(dpy_);
    return WindowClass{w.res_name, w.res_class};
  }

  Result<uint8_t> keycode_for(Key key) {
    if (key == Key::Control) {
      if (!map_.control_key()) return err("input: the keyboard map has no Control key");
      return map_.control_key();
    }
    if (key == Key::Shift) {
      if (!map_.shift_key()) return err("input: the keyboard map has no Shift key");
      return map_.shift_key();
    }
    if (key == Key::Insert) {
      if (auto now = X11Keymap::read(dpy_, {}))
        if (auto insert = now->first_level_key(XK_Insert)) return *insert;
      return err("input: the keyboard map has no Insert key");
    }
    // The keyboard's own v key, from the map as it is now: a key code another program lent to
    // a v may already have changed again by the time the focused program reads the key.
    if (auto now = X11Keymap::read(dpy_)) {
      if (auto v = now->first_level_key(XK_v)) {
        if (debug_enabled()) write_diagnostic("[input] the v key is key code " + std::to_string(int{*v}));
        return *v;
      }
    }
    // No key types a lower-case v in this layout: lend one, without Shift.
    auto held = lender_.hold();
    auto now = X11Keymap::read(dpy_, lender_.lent_codes());
    if (!now) return Error{now.error()};
    map_ = std::move(*now);
    lender_.take_stock(map_);
    if (map_.spare().empty()) return err("input: no key types a lower-case v, and no spare key code is free");
    const KeyReader reader = focused_reader();
    auto lent = lend({static_cast<uint32_t>(XK_v)}, reader, true);
    if (!lent) return Error{lent.error()};
    lender_.sent(reader);
    return lent->front().keycode;
  }

  Display* dpy_;
  X11Keymap map_;
  X11KeyLender& lender_;
  std::vector<uint8_t> held_;  // keys we pressed and have not released
  unsigned long ping_serial_ = 0;
  bool lost_ = false;
};

}  // namespace

Result<std::unique_ptr<InputSynthesizer>> make_x11_synthesizer(X11KeyLender& lender) {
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
  return std::unique_ptr<InputSynthesizer>(std::make_unique<X11Synthesizer>(dpy, std::move(*map), lender));
}

}  // namespace velto::platform::input
