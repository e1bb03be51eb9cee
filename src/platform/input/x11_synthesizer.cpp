#include "platform/input/x11_synthesizer.h"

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
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace velto::platform::input {

namespace {

// How long the focused program gets to read a chunk's keys before the key codes it borrowed
// change again: a program looks a remapped key up when it reads the key event, not when it
// was sent.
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
        std::this_thread::sleep_for(kSettle);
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
      if (c > 0 && borrowed_ > 0 && !chunk.missing.empty()) std::this_thread::sleep_for(kSettle);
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
      std::this_thread::sleep_for(kSettle);
      VELTO_TRY_VOID(map_spare({}));
    }
    return ok();
  }

  Result<uint8_t> keycode_for(Key key) {
    if (key == Key::Control) {
      if (!map_.control_key()) return err("input: the keyboard map has no Control key");
      return map_.control_key();
    }
    if (auto v = map_.find(XK_v); v && !v->shift) return v->keycode;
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
