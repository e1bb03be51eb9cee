/*
 * Hands the program's clipboard and primary selection to a separate keeper process that goes on
 * serving them. start_selection_keeper spawns the command, writes the selections to its standard
 * input in the layout of encode_kept, and waits for one byte on its standard output meaning it
 * owns them. In the child, run_selection_keeper reads the input to its end, decodes it with
 * decode_kept, takes ownership through Keeper::take, sends that byte and then serves requests in
 * Keeper::serve until other clients own every selection. 8-bit targets over 256 KiB go out in INCR
 * pieces, tracked per requestor property.
 */
#include "shell/x11/x11_selection_keeper.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>

#include "platform/fs/os_error.h"
#include "platform/fs/unique_fd.h"

// The keeper gets the program's environment, and with it the DISPLAY that its
// XOpenDisplay(nullptr) reads.
extern char** environ;

namespace velto::shell {

namespace {

using Clock = std::chrono::steady_clock;
using platform::fs::UniqueFd;

// Starting the keeper and its taking the selections over get this long.
constexpr auto kStartLimit = std::chrono::seconds(3);
// Data larger than this goes out in pieces of this size (the INCR protocol).
constexpr size_t kPiece = 256 * 1024;

// Values are copied in host byte order and width, and decode_kept reads them back the same way, so
// both ends must share that layout.
void put_u32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }
void put_u64(std::string& out, uint64_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }
// A 64-bit length, then the raw bytes: "ab" becomes 8 bytes holding 2, then 'a' and 'b'.
void put_text(std::string& out, std::string_view s) {
  put_u64(out, s.size());
  out.append(s);
}

// Consumes its input from the front; a read that finds too few bytes fails and consumes nothing.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  template <class T>
  bool get(T& v) {
    if (in_.size() < sizeof v) return false;
    std::memcpy(&v, in_.data(), sizeof v);
    in_.remove_prefix(sizeof v);
    return true;
  }
  bool get_text(std::string& s) {
    uint64_t n = 0;
    // The length is checked against what remains, so a corrupt length fails instead of reading
    // past the input.
    if (!get(n) || in_.size() < n) return false;
    s.assign(in_.data(), n);
    in_.remove_prefix(n);
    return true;
  }
  bool empty() const { return in_.empty(); }

 private:
  std::string_view in_;
};

// Milliseconds left until deadline, for poll.
int left_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Expects a non-blocking fd: on EAGAIN it waits for POLLOUT with the time left, and a timeout or
// poll error ends it with a failure.
Result<void> write_within(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n >= 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return err("keeper: write: " + platform::fs::os_error_text(errno));
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, left_ms(deadline)) <= 0) return err("keeper: it took too long to take the data");
  }
  return ok();
}

}  // namespace

// Layout: selection count, then per selection the primary flag and target count, then per target
// name, type, format and bytes.
std::string encode_kept(const std::vector<KeptSelection>& kept) {
  std::string out;
  put_u32(out, static_cast<uint32_t>(kept.size()));
  for (const auto& k : kept) {
    put_u32(out, k.primary ? 1 : 0);
    put_u32(out, static_cast<uint32_t>(k.targets.size()));
    for (const auto& t : k.targets) {
      put_text(out, t.name);
      put_text(out, t.type);
      put_u32(out, static_cast<uint32_t>(t.format));
      put_text(out, t.bytes);
    }
  }
  return out;
}

Result<std::vector<KeptSelection>> decode_kept(std::string_view bytes) {
  Reader in(bytes);
  uint32_t count = 0;
  // More than two selections is refused, which also keeps a corrupt count from sizing a huge
  // vector.
  if (!in.get(count) || count > 2) return err("keeper: unreadable input");
  std::vector<KeptSelection> kept(count);
  for (auto& k : kept) {
    uint32_t primary = 0, n = 0;
    if (!in.get(primary) || !in.get(n)) return err("keeper: unreadable input");
    k.primary = primary != 0;
    for (uint32_t i = 0; i < n; ++i) {
      SelectionTarget t;
      uint32_t format = 0;
      if (!in.get_text(t.name) || !in.get_text(t.type) || !in.get(format) || !in.get_text(t.bytes))
        return err("keeper: unreadable input");
      // Only the three X property formats are accepted.
      if (format != 8 && format != 16 && format != 32) return err("keeper: unreadable input");
      t.format = static_cast<int>(format);
      k.targets.push_back(std::move(t));
    }
  }
  // Bytes left over after the last target make the whole input unreadable.
  if (!in.empty()) return err("keeper: unreadable input");
  return kept;
}

Result<void> start_selection_keeper(const std::vector<std::string>& command, const std::vector<KeptSelection>& kept) {
  if (command.empty()) return err("keeper: no command");
  const auto deadline = Clock::now() + kStartLimit;
  int data[2], ready[2];
  if (::pipe2(data, O_CLOEXEC) != 0) return err("keeper: pipe: " + platform::fs::os_error_text(errno));
  UniqueFd data_read(data[0]), data_write(data[1]);
  if (::pipe2(ready, O_CLOEXEC) != 0) return err("keeper: pipe: " + platform::fs::os_error_text(errno));
  UniqueFd ready_read(ready[0]), ready_write(ready[1]);

  // Its own session: a terminal's Ctrl+C or hang-up meant for the program does not reach it,
  // and it holds none of the program's streams open.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, data_read.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, ready_write.get(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // An empty mask, so the keeper does not inherit signals the calling thread has blocked.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> argv;
  // A copy, because posix_spawn takes non-const char pointers; posix_spawn does no PATH search, so
  // command[0] must be a path.
  std::vector<std::string> args = command;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, args[0].c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) return err("keeper: start " + args[0] + ": " + platform::fs::os_error_text(spawned));
  // The parent's copies of the child's ends are closed, so that read on ready_read sees end of
  // file when the child exits without answering.
  data_read = UniqueFd();
  ready_write = UniqueFd();

  // Kills and reaps the child so a failed start leaves no process behind.
  auto fail = [&](std::string why) -> Result<void> {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return err(std::move(why));
  };
  ::fcntl(data_write.get(), F_SETFL, O_NONBLOCK);
  if (auto r = write_within(data_write.get(), encode_kept(kept), deadline); !r) return fail(r.error());
  // Closing the write end gives the child the end of file its read loop waits for.
  data_write = UniqueFd();
  char byte = 0;
  for (;;) {
    pollfd p{ready_read.get(), POLLIN, 0};
    const int n = ::poll(&p, 1, left_ms(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("keeper: it did not take the selections over in time");
    const ssize_t got = ::read(ready_read.get(), &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    // A read of 0 means the child closed its output or exited without the byte, as
    // run_selection_keeper does on any failure.
    if (got == 1) return ok();
    return fail("keeper: it could not take the selections over");
  }
}

namespace {

// names runs parallel to targets: names[i] is the atom of targets[i].
struct Served {
  Atom selection;
  std::vector<SelectionTarget> targets;
  std::vector<Atom> names;  // the targets' atoms, in order
  bool owned = false;
};

// A piece-by-piece transfer to one requestor's property.
struct Transfer {
  // Points into a Served entry's targets, which do not change after the Keeper is built.
  const SelectionTarget* target;
  Atom type;
  size_t offset;
  bool ended;  // the zero-length end is out
};

// Errors such as a requestor window gone during a transfer are ignored rather than ending the
// keeper.
int ignore_errors(Display*, XErrorEvent*) { return 0; }
// The server went: nothing is left to serve.
int server_gone(Display*) { _exit(0); }

// Xlib passes format-32 data as an array of long, so 16 bytes count as 2 items where long is 8
// bytes.
size_t units(const SelectionTarget& t) {
  if (t.format == 32) return t.bytes.size() / sizeof(long);
  if (t.format == 16) return t.bytes.size() / sizeof(short);
  return t.bytes.size();
}

class Keeper {
 public:
  Keeper(Display* dpy, std::vector<KeptSelection> kept) : dpy_(dpy) {
    // A 1x1 unmapped window that owns the selections and yields server timestamps through its
    // property changes.
    win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(dpy_, win_, PropertyChangeMask);
    targets_ = XInternAtom(dpy_, "TARGETS", False);
    timestamp_ = XInternAtom(dpy_, "TIMESTAMP", False);
    incr_ = XInternAtom(dpy_, "INCR", False);
    for (auto& k : kept) {
      Served s;
      s.selection = k.primary ? XA_PRIMARY : XInternAtom(dpy_, "CLIPBOARD", False);
      for (const auto& t : k.targets) s.names.push_back(XInternAtom(dpy_, t.name.c_str(), False));
      s.targets = std::move(k.targets);
      served_.push_back(std::move(s));
    }
  }

  // Takes every selection over; false when the server gave one to someone else.
  bool take() {
    // Ownership is set with a real server time, which is also what the TIMESTAMP target answers.
    time_ = server_time();
    bool all = true;
    for (auto& s : served_) {
      XSetSelectionOwner(dpy_, s.selection, win_, time_);
      // Reading the owner back finds whether the server gave the selection to this window.
      s.owned = XGetSelectionOwner(dpy_, s.selection) == win_;
      all = all && s.owned;
    }
    return all;
  }

  void serve() {
    // Ends once SelectionClear has marked every selection lost; run_selection_keeper then closes
    // the display and returns 0.
    while (std::any_of(served_.begin(), served_.end(), [](const Served& s) { return s.owned; })) {
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type == SelectionClear) {
        for (auto& s : served_)
          if (s.selection == ev.xselectionclear.selection) s.owned = false;
      } else if (ev.type == SelectionRequest) {
        answer(ev.xselectionrequest);
      } else if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete) {
        // The requestor deleting its property means it has taken the last piece.
        next_piece(ev.xproperty.window, ev.xproperty.atom);
      }
    }
  }

 private:
  // A timestamp from the server: the time of a change to a property of our own window.
  Time server_time() {
    const Atom stamp = XInternAtom(dpy_, "VELTO_KEEPER_TIME", False);
    // Appending zero bytes still changes the property, and the PropertyNotify that XWindowEvent
    // waits for carries the server time.
    XChangeProperty(dpy_, win_, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent ev;
    XWindowEvent(dpy_, win_, PropertyChangeMask, &ev);
    return ev.xproperty.time;
  }

  void answer(const XSelectionRequestEvent& r) {
    // Old requestors name no property: the target stands in for it.
    const Atom property = r.property == None ? r.target : r.property;
    bool answered = false;
    for (const auto& s : served_) {
      if (s.selection != r.selection || !s.owned) continue;
      if (r.target == targets_) {
        // TARGETS lists itself and TIMESTAMP ahead of the kept target names.
        std::vector<Atom> list = {targets_, timestamp_};
        list.insert(list.end(), s.names.begin(), s.names.end());
        XChangeProperty(dpy_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
        answered = true;
      } else if (r.target == timestamp_) {
        const long t = static_cast<long>(time_);
        XChangeProperty(dpy_, r.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&t), 1);
        answered = true;
      } else {
        for (size_t i = 0; i < s.names.size() && !answered; ++i) {
          if (s.names[i] != r.target) continue;
          const auto& t = s.targets[i];
          const Atom type = XInternAtom(dpy_, t.type.c_str(), False);
          // For 600 KiB the requestor first gets INCR with the size, then pieces of 256, 256 and
          // 88 KiB, then an empty one.
          if (t.format == 8 && t.bytes.size() > kPiece) {
            // Needed to learn when the requestor deletes the property, the signal for the next
            // piece.
            XSelectInput(dpy_, r.requestor, PropertyChangeMask);
            const long size = static_cast<long>(t.bytes.size());
            XChangeProperty(dpy_, r.requestor, property, incr_, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&size), 1);
            // Keyed by window and property, so transfers to several requestors run side by side; a
            // repeated request on the same pair starts over.
            transfers_[{r.requestor, property}] = Transfer{&t, type, 0, false};
          } else {
            XChangeProperty(dpy_, r.requestor, property, type, t.format, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(t.bytes.data()), static_cast<int>(units(t)));
          }
          answered = true;
        }
      }
    }
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = dpy_;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    // None tells the requestor the target was refused.
    reply.xselection.property = answered ? property : None;
    reply.xselection.time = r.time;
    XSendEvent(dpy_, r.requestor, False, NoEventMask, &reply);
    XFlush(dpy_);
  }

  // The requestor took a piece: the next one, and after the last an empty one that ends it.
  void next_piece(::Window requestor, Atom property) {
    auto it = transfers_.find({requestor, property});
    // Deletions that belong to no transfer are ignored.
    if (it == transfers_.end()) return;
    Transfer& t = it->second;
    if (t.ended) {
      transfers_.erase(it);
      return;
    }
    // The offset never passes the size, so once everything is out this gives 0 and the empty
    // closing piece.
    const size_t n = std::min(kPiece, t.target->bytes.size() - t.offset);
    XChangeProperty(dpy_, requestor, property, t.type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(t.target->bytes.data() + t.offset), static_cast<int>(n));
    t.offset += n;
    // The transfer is dropped at the deletion that follows its empty piece.
    if (n == 0) t.ended = true;
    XFlush(dpy_);
  }

  Display* dpy_;
  ::Window win_;
  Atom targets_, timestamp_, incr_;
  Time time_ = CurrentTime;
  std::vector<Served> served_;
  std::map<std::pair<::Window, Atom>, Transfer> transfers_;
};

}  // namespace

// Any failure returns 1 without the ready byte, which the parent sees as end of file.
int run_selection_keeper() {
  std::string input;
  char buf[65536];
  for (;;) {
    // Reads until end of file, which comes when the parent closes its write end.
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    input.append(buf, static_cast<size_t>(n));
  }
  auto kept = decode_kept(input);
  if (!kept) return 1;
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  // Installed before the Keeper makes its first requests, so no X error ends the process.
  XSetErrorHandler(ignore_errors);
  XSetIOErrorHandler(server_gone);
  Keeper keeper(dpy, std::move(*kept));
  // Refuses to serve anything unless every selection was taken.
  if (!keeper.take()) return 1;
  const char ready = '1';
  (void)platform::fs::write_all(1, std::string_view(&ready, 1));
  ::close(1);
  keeper.serve();
  XCloseDisplay(dpy);
  return 0;
}

}  // namespace velto::shell
