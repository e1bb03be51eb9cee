// The spare key codes that this process lends to characters the keyboard map lacks, shared by
// every X11 synthesizer of the process, and when each may be given back.
//
//   auto lender = std::make_shared<X11KeyLender>();
//   SynthesizerFactory make = [lender] { return make_x11_synthesizer(*lender); };
//   ...
//   lender->give_back_all();   // at quit, before the display goes
//
// A program looks a key's symbol up when it reads the key event, not when the key was sent, so a
// lent key code keeps its symbol until its reader is known to be done with it:
// - keys that went to a window of this process: once our own main loop has answered a ping sent
//   after them from another thread (the loop reads its events in order, so the keys came first);
// - keys that went to another program: when the key code is needed for another symbol (the
//   synthesizer first waits for that program as well as it can), or `idle` after its last use.
// Key codes are taken in turn, the one unused longest first, so a code is lent anew only after
// all the others; a symbol still lent is typed again with its key code, without a map change.
// Codes another program changed meanwhile are no longer ours and are left alone.
//
// Thread-safety: synthesizers call the members below hold() with its lock held; a thread of the
// lender's own pings our windows and gives codes back. The X connections are the lender's own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/input/x11_keymap.h"

namespace velto::platform::input {

// Who read the keys sent with a key code.
struct KeyReader {
  unsigned long window = 0;  // the focused top-level window then; 0 when unknown
  bool pings = false;        // it answers _NET_WM_PING
  bool ours = false;         // a window of this process
};

class X11KeyLender {
 public:
  static constexpr std::chrono::milliseconds kIdle{30000};

  explicit X11KeyLender(std::chrono::milliseconds idle = kIdle);
  ~X11KeyLender();  // gives back every lent code, then ends its thread
  X11KeyLender(const X11KeyLender&) = delete;
  X11KeyLender& operator=(const X11KeyLender&) = delete;

  // Gives every lent key code its empty mapping back, whoever read it.
  void give_back_all();

  // --- For the synthesizer, with hold()'s lock held over one whole delivery. ---
  std::unique_lock<std::mutex> hold() { return std::unique_lock<std::mutex>(mutex_); }

  // What our key codes carry, for X11Keymap::read.
  LentCodes lent_codes() const;
  // Learns the spare key codes from a map read with lent_codes(): codes another program changed
  // are forgotten, new empty ones join at the back of the turn.
  void take_stock(const X11Keymap& map);

  struct Lending {
    std::vector<KeyStroke> strokes;   // one per keysym asked for, in order
    LentCodes changes;                // what the server's map must be told
    std::vector<KeyReader> wait_for;  // readers that must be done before the change
  };
  // Finds a key for each keysym (at most map.lendable(), all different), for keys read by reader.
  // plain_only: every key without Shift.
  Lending lend(const std::vector<uint32_t>& keysyms, const KeyReader& reader, bool plain_only = false);
  // The keys of this delivery were sent (and synced) to reader.
  void sent(const KeyReader& reader);

 private:
  struct Slot {
    uint8_t code = 0;
    bool shift = false;
    uint32_t keysym = 0;
    uint64_t turn = 0;  // the lending that used it last (0: never)
    std::chrono::steady_clock::time_point used_at{};
    KeyReader reader;
    bool read = true;  // nobody still needs its symbol
  };
  struct PendingPing {
    KeyReader reader;
    uint64_t turn = 0;
  };

  void run();
  // Gives back the slots that due() picks; lock held. Opens a connection of its own.
  template <typename Due>
  void give_back(Due due);
  std::array<uint32_t, 2> carried(uint8_t code) const;

  std::chrono::milliseconds idle_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Slot> slots_;  // in the order of the turn
  size_t per_key_ = 2;
  uint64_t turn_ = 0;
  std::deque<PendingPing> pings_;
  unsigned long ping_serial_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace velto::platform::input
