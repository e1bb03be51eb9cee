#include "shell/x11/x11_global_shortcuts.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/diagnostic_line.h"
#include "platform/fs/unique_fd.h"
#include "platform/x11/x11_error_trap.h"
#include "shell/accelerator.h"
#include "shell/main_thread_call.h"

// Xlib last: its macros (None, Bool, Status ...) would clash with our own names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace velto::shell {
namespace {

constexpr auto kReleasePollPeriod = std::chrono::milliseconds(50);

KeySym keysym_for(Code c) {
  const auto v = static_cast<uint32_t>(c);
  if (c >= Code::KeyA && c <= Code::KeyZ) return XK_a + (v - static_cast<uint32_t>(Code::KeyA));
  if (c >= Code::Digit0 && c <= Code::Digit9) return XK_0 + (v - static_cast<uint32_t>(Code::Digit0));
  if (c >= Code::F1 && c <= Code::F24) return XK_F1 + (v - static_cast<uint32_t>(Code::F1));
  switch (c) {
    case Code::Space: return XK_space;
    case Code::ArrowUp: return XK_Up;
    case Code::ArrowDown: return XK_Down;
    case Code::ArrowLeft: return XK_Left;
    case Code::ArrowRight: return XK_Right;
    case Code::Enter: return XK_Return;
    case Code::Tab: return XK_Tab;
    case Code::Minus: return XK_minus;
    case Code::Equal: return XK_equal;
    case Code::BracketLeft: return XK_bracketleft;
    case Code::BracketRight: return XK_bracketright;
    case Code::Backslash: return XK_backslash;
    case Code::Semicolon: return XK_semicolon;
    case Code::Quote: return XK_apostrophe;
    case Code::Comma: return XK_comma;
    case Code::Period: return XK_period;
    case Code::Slash: return XK_slash;
    case Code::Backquote: return XK_grave;
    default: return NoSymbol;
  }
}

}  // namespace

struct X11GlobalShortcuts::Core : std::enable_shared_from_this<Core> {
  explicit Core(AppHandle& a) : app(a) {}

  AppHandle& app;

  // The grab connection. Once the reader runs, only the reader thread makes requests on it, so
  // errors surface exactly where a grab waits for them.
  Display* dpy = nullptr;
  std::string display_name;
  std::string unavailable;  // why there is no connection
  // Wakes the reader from its poll: a byte written to wake_write shows on wake_read.
  platform::fs::UniqueFd wake_read, wake_write;
  std::thread reader;
  unsigned alt_mask = Mod1Mask, super_mask = Mod4Mask, numlock_mask = Mod2Mask;

  struct Request {
    bool grab = true;
    Shortcut shortcut;
    std::promise<Result<void>> done;
  };
  std::mutex requests_mutex;
  std::deque<std::shared_ptr<Request>> requests;
  bool stopping = false;

  // Reader thread only.
  struct Grab {
    Shortcut shortcut;
    KeyCode keycode;
    unsigned mods;
  };
  std::vector<Grab> grabs;

  // Registry: what the handler may be called for. Recursive, so a handler running on the main
  // thread may itself register or unregister.
  std::recursive_mutex registry;
  std::vector<Shortcut> registered;
  Handler handler;

  // One press of a shortcut, from its KeyPress until its release has been delivered.
  struct Press {
    Shortcut shortcut;
    KeyCode keycode = 0;
    // The key went up: the server sent the KeyRelease or the poll found it up. A press after
    // this one is a new press, not auto-repeat.
    std::atomic<bool> key_up{false};
    // Under the registry lock: whether the release has been delivered (or will never be).
    bool release_done = false;
    // The shortcut's press before this one; main thread only, let go once looked at.
    std::shared_ptr<Press> before;
  };
  // The latest press of each shortcut. Later KeyPresses of the same key before it is up are
  // auto-repeat and dropped.
  std::mutex held_mutex;
  std::vector<std::shared_ptr<Press>> latest;

  std::atomic<bool> closing{false};
  std::mutex watch_mutex;
  std::condition_variable watch_cv;
  // The release watchers, one per press, owned here: each notes its end in ended_watchers and
  // the next press joins it; the destructor joins those left. Under watch_mutex.
  std::vector<std::thread> watcher_threads;
  std::vector<std::thread::id> ended_watchers;

  void open();
  void run_reader();
  void wake_reader() {
    const char byte = 1;
    (void)!write(wake_write.get(), &byte, 1);
  }
  Result<void> x_request(bool grab, const Shortcut& s);
  Result<void> grab_on_reader(const Shortcut& s);
  Result<void> ungrab_on_reader(const Shortcut& s);
  std::vector<unsigned> lock_variants() const;
  unsigned x_mods(uint32_t mods) const;
  void on_key_press(const XKeyEvent& k);
  void on_key_release(const XKeyEvent& k);
  void press_on_main(const std::shared_ptr<Press>& p);
  void watch_release(const std::shared_ptr<Press>& p);
  void deliver_release(Press& p);
  void mark_up(Press& p) {
    {
      std::lock_guard g(watch_mutex);
      p.key_up = true;
    }
    watch_cv.notify_all();
  }
  bool is_registered(const Shortcut& s) const {
    return std::find(registered.begin(), registered.end(), s) != registered.end();
  }
  void watcher_done() {
    std::lock_guard g(watch_mutex);
    ended_watchers.push_back(std::this_thread::get_id());
  }
  // Watch mutex held: moves the threads of the watchers that have ended into done.
  void take_ended_watchers(std::vector<std::thread>& done) {
    for (const auto id : ended_watchers) {
      auto t = std::find_if(watcher_threads.begin(), watcher_threads.end(),
                            [&](const auto& w) { return w.get_id() == id; });
      if (t == watcher_threads.end()) continue;
      done.push_back(std::move(*t));
      watcher_threads.erase(t);
    }
    ended_watchers.clear();
  }
};

void X11GlobalShortcuts::Core::open() {
  const char* env = std::getenv("DISPLAY");
  dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    unavailable = env && *env ? "cannot open the X display " + std::string(env)
                              : std::string("cannot open the X display: DISPLAY is not set");
    return;
  }
  display_name = DisplayString(dpy);
  // The server then sends a KeyRelease only when a key really goes up, not between the presses
  // of its auto-repeat, so a quick second tap can be told from a held key.
  Bool detectable = False;
  XkbSetDetectableAutoRepeat(dpy, True, &detectable);

  // Alt, Super and NumLock sit on whichever of Mod1..Mod5 the keyboard map gives them.
  if (XModifierKeymap* map = XGetModifierMapping(dpy)) {
    unsigned alt = 0, super = 0, numlock = 0;
    for (int m = Mod1MapIndex; m <= Mod5MapIndex; ++m) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        const KeyCode kc = map->modifiermap[m * map->max_keypermod + k];
        if (!kc) continue;
        const KeySym ks = XkbKeycodeToKeysym(dpy, kc, 0, 0);
        const unsigned mask = 1u << m;
        if (!alt && (ks == XK_Alt_L || ks == XK_Alt_R)) alt = mask;
        if (!super && (ks == XK_Super_L || ks == XK_Super_R)) super = mask;
        if (!numlock && ks == XK_Num_Lock) numlock = mask;
      }
    }
    XFreeModifiermap(map);
    if (alt) alt_mask = alt;
    if (super) super_mask = super;
    if (numlock) numlock_mask = numlock;
  }

  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    unavailable = "cannot create the shortcut reader's wake-up pipe";
    XCloseDisplay(dpy);
    dpy = nullptr;
    return;
  }
  wake_read = platform::fs::UniqueFd(wake[0]);
  wake_write = platform::fs::UniqueFd(wake[1]);
  try {
    reader = std::thread([this] { run_reader(); });
  } catch (const std::system_error& e) {
    unavailable = std::string("cannot start the shortcut reader: ") + e.what();
    XCloseDisplay(dpy);
    dpy = nullptr;
  }
}

void X11GlobalShortcuts::Core::run_reader() {
  const int xfd = ConnectionNumber(dpy);
  while (true) {
    std::deque<std::shared_ptr<Request>> batch;
    {
      std::lock_guard g(requests_mutex);
      if (stopping) break;
      batch.swap(requests);
    }
    for (auto& r : batch) r->done.set_value(r->grab ? grab_on_reader(r->shortcut) : ungrab_on_reader(r->shortcut));

    // XSync above may have queued events that the socket will not signal again.
    while (XPending(dpy) > 0) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == KeyPress)
        on_key_press(ev.xkey);
      else if (ev.type == KeyRelease)
        on_key_release(ev.xkey);
      else if (ev.type == MappingNotify)
        XRefreshKeyboardMapping(&ev.xmapping);
    }

    pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) {
      char buf[64];
      while (read(wake_read.get(), buf, sizeof buf) > 0) {
      }
    }
  }

  // Leave no grab behind on the server.
  const ::Window root = DefaultRootWindow(dpy);
  for (const auto& g : grabs)
    for (unsigned v : lock_variants()) XUngrabKey(dpy, g.keycode, g.mods | v, root);
  grabs.clear();
  XSync(dpy, False);

  std::deque<std::shared_ptr<Request>> left;
  {
    std::lock_guard g(requests_mutex);
    left.swap(requests);
  }
  for (auto& r : left) r->done.set_value(err("the shortcut facility has shut down"));
}

Result<void> X11GlobalShortcuts::Core::x_request(bool grab, const Shortcut& s) {
  if (!dpy) return err(unavailable);
  auto r = std::make_shared<Request>();
  r->grab = grab;
  r->shortcut = s;
  auto outcome = r->done.get_future();
  {
    std::lock_guard g(requests_mutex);
    if (stopping) return err("the shortcut facility has shut down");
    requests.push_back(r);
  }
  wake_reader();
  try {
    return outcome.get();
  } catch (const std::future_error&) {
    return err("the shortcut facility has shut down");
  }
}

std::vector<unsigned> X11GlobalShortcuts::Core::lock_variants() const {
  std::vector<unsigned> v{0, LockMask};
  if (numlock_mask && numlock_mask != LockMask) {
    v.push_back(numlock_mask);
    v.push_back(numlock_mask | LockMask);
  }
  return v;
}

unsigned X11GlobalShortcuts::Core::x_mods(uint32_t mods) const {
  unsigned m = 0;
  if (mods & kModShift) m |= ShiftMask;
  if (mods & kModControl) m |= ControlMask;
  if (mods & kModAlt) m |= alt_mask;
  if (mods & kModSuper) m |= super_mask;
  return m;
}

Result<void> X11GlobalShortcuts::Core::grab_on_reader(const Shortcut& s) {
  const KeySym ks = keysym_for(s.key);
  if (ks == NoSymbol) return err("the shortcut's key has no X key symbol");
  const KeyCode kc = XKeysymToKeycode(dpy, ks);
  if (!kc) return err(std::string("the key ") + XKeysymToString(ks) + " is not on this keyboard");
  const unsigned mods = x_mods(s.mods);
  const ::Window root = DefaultRootWindow(dpy);

  platform::x11::X11ErrorTrap trap(dpy);
  // The grab must also hold while CapsLock or NumLock is on.
  for (unsigned v : lock_variants()) XGrabKey(dpy, kc, mods | v, root, False, GrabModeAsync, GrabModeAsync);
  XSync(dpy, False);
  if (const int code = trap.error()) {
    for (unsigned v : lock_variants()) XUngrabKey(dpy, kc, mods | v, root);
    XSync(dpy, False);
    char text[256] = {};
    XGetErrorText(dpy, code, text, sizeof text);
    return err(std::string("XGrabKey failed: ") + text);
  }
  grabs.push_back({s, kc, mods});
  return ok();
}

Result<void> X11GlobalShortcuts::Core::ungrab_on_reader(const Shortcut& s) {
  auto it = std::find_if(grabs.begin(), grabs.end(), [&](const Grab& g) { return g.shortcut == s; });
  if (it == grabs.end()) return err("shortcut not registered");
  const ::Window root = DefaultRootWindow(dpy);
  for (unsigned v : lock_variants()) XUngrabKey(dpy, it->keycode, it->mods | v, root);
  XSync(dpy, False);
  grabs.erase(it);
  return ok();
}

void X11GlobalShortcuts::Core::on_key_press(const XKeyEvent& k) {
  const unsigned relevant = ShiftMask | ControlMask | alt_mask | super_mask;
  const unsigned mods = k.state & relevant;
  auto it = std::find_if(grabs.begin(), grabs.end(),
                         [&](const Grab& g) { return g.keycode == k.keycode && g.mods == mods; });
  if (it == grabs.end()) return;  // another key pressed while one of ours holds the keyboard
  auto p = std::make_shared<Press>();
  p->shortcut = it->shortcut;
  p->keycode = it->keycode;
  {
    std::lock_guard g(held_mutex);
    auto slot = std::find_if(latest.begin(), latest.end(),
                             [&](const auto& q) { return q->shortcut.id == p->shortcut.id; });
    if (slot == latest.end()) {
      latest.push_back(p);
    } else {
      if (!(*slot)->key_up) return;  // auto-repeat of a press already delivered
      p->before = *slot;
      *slot = p;
    }
  }
  auto self = shared_from_this();
  if (!app.run_on_main_thread([self, p] { self->press_on_main(p); })) {
    // Never posted, so no other thread sees it; the reader must not take the registry lock,
    // which a registration holds while it waits for the reader.
    p->before.reset();
    p->release_done = true;
    p->key_up = true;
  }
}

void X11GlobalShortcuts::Core::on_key_release(const XKeyEvent& k) {
  // Without detectable auto-repeat the server fakes a release before each repeated press, with
  // the same time stamp: that pair is no release.
  if (XEventsQueued(dpy, QueuedAfterReading) > 0) {
    XEvent next;
    XPeekEvent(dpy, &next);
    if (next.type == KeyPress && next.xkey.keycode == k.keycode && next.xkey.time == k.time) return;
  }
  std::vector<std::shared_ptr<Press>> up;
  {
    std::lock_guard g(held_mutex);
    for (const auto& p : latest)
      if (p->keycode == k.keycode) up.push_back(p);
  }
  for (const auto& p : up) mark_up(*p);
}

// Registry lock held.
void X11GlobalShortcuts::Core::deliver_release(Press& p) {
  if (p.release_done) return;
  p.release_done = true;
  if (closing || !handler || !is_registered(p.shortcut)) return;
  handler(app, p.shortcut, ShortcutEdge::Released);
}

void X11GlobalShortcuts::Core::press_on_main(const std::shared_ptr<Press>& p) {
  const Shortcut s = p->shortcut;
  const std::shared_ptr<Press> before = std::exchange(p->before, nullptr);
  {
    std::lock_guard g(registry);
    // A tap that follows a release at once: that release goes out first, here when its
    // watcher has not yet come to it.
    if (before && before->key_up) deliver_release(*before);
    if (closing || !handler || !is_registered(s)) {
      p->release_done = true;
      p->key_up = true;
      return;
    }
    handler(app, s, ShortcutEdge::Pressed);
  }
  std::vector<std::thread> ended;
  std::string failure;
  {
    std::lock_guard g(watch_mutex);
    if (closing) return;
    take_ended_watchers(ended);
    // The destructor joins every watcher before the core goes, so the watcher may hold it plainly.
    try {
      watcher_threads.emplace_back([this, p] { watch_release(p); });
    } catch (const std::system_error& e) {
      failure = e.what();
    }
  }
  for (auto& t : ended) t.join();
  if (!failure.empty()) {
    // Without a watcher the release would never come: report it now rather than hold forever.
    write_diagnostic("[hotkey] cannot watch the key for its release: " + failure);
    p->key_up = true;
    std::lock_guard g(registry);
    deliver_release(*p);
  }
}

void X11GlobalShortcuts::Core::watch_release(const std::shared_ptr<Press>& p) {
  Display* d = XOpenDisplay(display_name.c_str());
  if (!d)
    write_diagnostic(std::string("[hotkey] cannot watch the key for its release: cannot open ") + display_name.c_str());
  bool released = false;
  while (!closing) {
    // Without a connection the key state is unknown; end the press.
    released = p->key_up || !d;
    if (!released) {
      char keys[32];
      XQueryKeymap(d, keys);
      released = !(keys[p->keycode >> 3] & (1 << (p->keycode & 7)));
    }
    if (released) break;
    std::unique_lock l(watch_mutex);
    watch_cv.wait_for(l, kReleasePollPeriod, [&] { return closing.load() || p->key_up.load(); });
  }
  if (d) XCloseDisplay(d);
  if (released) {
    // The key is up: a press from now on is a new one, not auto-repeat, even while this release
    // is still being handled.
    p->key_up = true;
    std::lock_guard g(registry);
    deliver_release(*p);
  }
  watcher_done();
}

// ---- the facility ----

X11GlobalShortcuts::X11GlobalShortcuts(AppHandle& app) : core_(std::make_shared<Core>(app)) {
  // A no-op where Xlib already initialises itself for threads; each connection here is used by
  // one thread, but opening and closing connections touches Xlib's shared state.
  XInitThreads();
  core_->open();
}

X11GlobalShortcuts::~X11GlobalShortcuts() {
  {
    std::lock_guard g(core_->watch_mutex);
    core_->closing = true;
  }
  core_->watch_cv.notify_all();
  if (core_->reader.joinable()) {
    {
      std::lock_guard g(core_->requests_mutex);
      core_->stopping = true;
    }
    core_->wake_reader();
    core_->reader.join();
  }
  // No watcher starts once closing is set; those running end at once, or after the release
  // they are delivering.
  std::vector<std::thread> watchers;
  {
    std::lock_guard g(core_->watch_mutex);
    watchers.swap(core_->watcher_threads);
    core_->ended_watchers.clear();
  }
  for (auto& t : watchers) t.join();
  if (core_->dpy) XCloseDisplay(core_->dpy);
  core_->dpy = nullptr;
}

Result<Shortcut> X11GlobalShortcuts::parse(std::string_view accelerator) { return parse_accelerator(accelerator); }

Result<void> X11GlobalShortcuts::register_shortcut(const Shortcut& s) {
  return call_on_main_thread<void>(core_->app, [core = core_, s]() -> Result<void> {
    std::lock_guard g(core->registry);
    if (core->is_registered(s)) return err("shortcut already registered");
    VELTO_TRY_VOID(core->x_request(true, s));
    core->registered.push_back(s);
    return ok();
  });
}

Result<void> X11GlobalShortcuts::unregister_shortcut(const Shortcut& s) {
  return call_on_main_thread<void>(core_->app, [core = core_, s]() -> Result<void> {
    std::lock_guard g(core->registry);
    auto it = std::find(core->registered.begin(), core->registered.end(), s);
    if (it == core->registered.end()) return err("shortcut not registered");
    // Delivery stops with the registry entry, whatever the server says about the grab.
    core->registered.erase(it);
    return core->x_request(false, s);
  });
}

void X11GlobalShortcuts::set_handler(Handler h) {
  std::lock_guard g(core_->registry);
  core_->handler = std::move(h);
}

}  // namespace velto::shell
