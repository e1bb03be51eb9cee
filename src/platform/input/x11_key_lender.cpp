#include "platform/input/x11_key_lender.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "base/debug_env.h"
#include "base/diagnostic_line.h"
#include "platform/input/x11_ping.h"
#include "platform/x11/x11_error_trap.h"

// Xlib last: its macros (None, Bool, Status ...) would clash with our own names.
#include <X11/Xlib.h>

namespace velto::platform::input {

namespace {

// Our own loop answers once it is free again; a loop busy for longer than this leaves the codes
// to the idle rule.
constexpr std::chrono::seconds kOwnReadLimit{10};

}  // namespace

X11KeyLender::X11KeyLender(std::chrono::milliseconds idle) : idle_(idle), thread_([this] { run(); }) {}

X11KeyLender::~X11KeyLender() {
  {
    std::lock_guard g(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  give_back_all();
}

void X11KeyLender::give_back_all() {
  std::lock_guard g(mutex_);
  give_back([](const Slot&) { return true; });
}

std::array<uint32_t, 2> X11KeyLender::carried(uint8_t code) const {
  std::array<uint32_t, 2> syms{0, 0};
  for (const Slot& s : slots_)
    if (s.code == code) syms[s.shift ? 1 : 0] = s.keysym;
  return syms;
}

LentCodes X11KeyLender::lent_codes() const {
  LentCodes out;
  for (const Slot& s : slots_)
    if (s.keysym != 0) out[s.code] = carried(s.code);
  return out;
}

void X11KeyLender::take_stock(const X11Keymap& map) {
  const auto& spare = map.spare();
  if (map.per_key() != per_key_) {
    // A Shift key came or went: start the turn anew.
    slots_.clear();
    per_key_ = map.per_key();
  }
  std::erase_if(slots_, [&](const Slot& s) { return !std::binary_search(spare.begin(), spare.end(), s.code); });
  for (uint8_t kc : spare) {
    const bool known = std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.code == kc; });
    if (known) continue;
    for (size_t l = 0; l < per_key_; ++l) {
      Slot slot;
      slot.code = kc;
      slot.shift = l == 1;
      slots_.push_back(slot);
    }
  }
}

X11KeyLender::Lending X11KeyLender::lend(const std::vector<uint32_t>& keysyms, const KeyReader& reader,
                                         bool plain_only) {
  Lending out;
  const uint64_t turn = ++turn_;
  const auto now = std::chrono::steady_clock::now();
  std::vector<uint8_t> changed;
  for (uint32_t ks : keysyms) {
    const auto usable = [&](const Slot& s) { return s.turn != turn && (!plain_only || !s.shift); };
    auto it = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.keysym == ks && usable(s); });
    if (it == slots_.end()) {
      // The one unused longest; the first of them in the turn's order.
      for (auto s = slots_.begin(); s != slots_.end(); ++s)
        if (usable(*s) && (it == slots_.end() || s->turn < it->turn)) it = s;
      if (it == slots_.end()) break;  // more keysyms than lendable: the caller's plan prevents it
      if (it->keysym != 0 && !it->read) {
        const bool listed = std::any_of(out.wait_for.begin(), out.wait_for.end(),
                                        [&](const KeyReader& r) { return r.window == it->reader.window; });
        if (!listed) out.wait_for.push_back(it->reader);
      }
      it->keysym = ks;
      changed.push_back(it->code);
    }
    it->turn = turn;
    it->used_at = now;
    it->reader = reader;
    it->read = false;
    out.strokes.push_back(KeyStroke{it->code, it->shift});
  }
  for (uint8_t kc : changed) out.changes[kc] = carried(kc);
  return out;
}

void X11KeyLender::sent(const KeyReader& reader) {
  // Our own loop reads these keys once this delivery is over and the loop runs again.
  if (reader.ours && reader.pings && reader.window != 0) pings_.push_back(PendingPing{reader, turn_});
  wake_.notify_all();
}

template <typename Due>
void X11KeyLender::give_back(Due due) {
  const bool any = std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.keysym != 0 && due(s); });
  if (!any) return;
  Display* dpy = XOpenDisplay(nullptr);
  std::optional<X11Keymap> map;
  if (dpy) {
    if (auto read = X11Keymap::read(dpy, lent_codes())) map.emplace(std::move(*read));
  }
  if (map) take_stock(*map);
  std::vector<uint8_t> changed;
  for (Slot& s : slots_) {
    if (s.keysym == 0 || !due(s)) continue;
    s.keysym = 0;
    s.read = true;
    changed.push_back(s.code);
  }
  if (map && !changed.empty()) {
    LentCodes changes;
    for (uint8_t kc : changed) changes[kc] = carried(kc);
    x11::X11ErrorTrap trap(dpy);
    map->write(dpy, changes);
    XSync(dpy, False);
    if (debug_enabled())
      write_diagnostic("[input] gave " + std::to_string(changes.size()) + " lent key codes back" +
                       (trap.error() ? " (refused)" : ""));
  }
  // Without a display there is nothing left to give back to.
  if (dpy) XCloseDisplay(dpy);
}

void X11KeyLender::run() {
  std::unique_lock l(mutex_);
  while (!stop_) {
    if (!pings_.empty()) {
      const PendingPing p = pings_.front();
      pings_.pop_front();
      const unsigned long serial = ++ping_serial_;
      l.unlock();
      bool answered = false;
      if (Display* dpy = XOpenDisplay(nullptr)) {
        answered = ping_and_wait(dpy, p.reader.window, serial, kOwnReadLimit);
        XCloseDisplay(dpy);
      }
      l.lock();
      if (answered) {
        for (Slot& s : slots_)
          if (s.reader.window == p.reader.window && s.turn <= p.turn) s.read = true;
      }
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    const auto due = [&](const Slot& s) { return s.read || now >= s.used_at + idle_; };
    auto next = std::chrono::steady_clock::time_point::max();
    bool any_due = false;
    for (const Slot& s : slots_) {
      if (s.keysym == 0) continue;
      if (due(s))
        any_due = true;
      else
        next = std::min(next, s.used_at + idle_);
    }
    if (any_due) {
      give_back(due);
      continue;
    }
    if (next == std::chrono::steady_clock::time_point::max()) {
      wake_.wait(l);
    } else {
      wake_.wait_until(l, next);
    }
  }
}

}  // namespace velto::platform::input
