/*
 * Starts a terminal emulator whose shell switches the terminal to raw mode and then copies all
 * input into a file in a per-instance temporary folder. start waits until that file exists and the
 * X input focus rests in a window whose WM_CLASS class matches the expected one. Every failure
 * leaves false and a message in failure_. The emulator runs in its own process group; the
 * destructor sends SIGTERM, allows ten seconds, then kills.
 */
#include "support/terminal_target.h"

#include <csignal>
#include <exception>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velto::test {

namespace {

using Clock = std::chrono::steady_clock;

// The WM_CLASS class of the focused window or one of its ancestors; empty when none.
std::string focused_class(Display* dpy) {
  Window w = 0;
  int revert = 0;
  XGetInputFocus(dpy, &w, &revert);
  const Window root = DefaultRootWindow(dpy);
  // Walks up from the focused window through its parents to the first one with a class hint; stops
  // at None (0), PointerRoot, the root, or when XQueryTree fails.
  while (w != 0 && w != PointerRoot && w != root) {
    XClassHint hint{};
    if (XGetClassHint(dpy, w, &hint)) {
      std::string c = hint.res_class ? hint.res_class : "";
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
      return c;
    }
    Window parent = 0, r = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &r, &parent, &children, &n)) break;
    if (children) XFree(children);
    w = parent;
  }
  return {};
}

}  // namespace

TerminalTarget::TerminalTarget(std::vector<std::string> run, std::string res_class)
    : run_(std::move(run)), res_class_(std::move(res_class)) {}

TerminalTarget::~TerminalTarget() {
  if (!child_) return;
  child_->send_signal(SIGTERM);
  if (!child_->wait_exit(std::chrono::seconds(10))) child_->kill_now();
}

bool TerminalTarget::start(std::chrono::milliseconds limit) {
  // The file appears once the terminal is raw: from then on every byte is kept.
  const std::string script = "stty raw -echo; exec cat > '" + out_.string() + "'";
  std::vector<std::string> args;
  bool placed = false;
  // Each "{}" argument becomes the whole script as one double-quoted sh -c command line. With no
  // "{}", "sh", "-c" and the script follow as three separate words, so {"xterm", "-e"} runs xterm
  // -e sh -c script.
  for (const std::string& a : run_) {
    placed = placed || a == "{}";
    args.push_back(a == "{}" ? "sh -c \"" + script + "\"" : a);
  }
  if (!placed) args.insert(args.end(), {"sh", "-c", script});
  ChildOptions options;
  options.env = {"LC_ALL=C.UTF-8"};
  options.pipe_stdin = false;
  options.own_process_group = true;
  try {
    child_ = std::make_unique<ChildProcess>(args, options);
  } catch (const std::exception& e) {
    return failure_ = "cannot start " + run_[0] + ": " + e.what(), false;
  }
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return failure_ = "no X display", false;
  const auto deadline = Clock::now() + limit;
  bool ready = false;
  std::string seen;
  while (!ready && Clock::now() < deadline) {
    // A zero-timeout check, so an emulator that exits early is reported at once instead of after
    // the whole limit.
    if (child_->wait_exit(std::chrono::milliseconds(0))) {
      child_.reset();
      XCloseDisplay(dpy);
      return failure_ = run_[0] + " ended at once (is it installed?)", false;
    }
    seen = focused_class(dpy);
    // Both checks are needed: the file shows the shell got past stty raw into cat, and the class
    // shows that window holds the focus.
    ready = std::filesystem::exists(out_) && seen == res_class_;
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  XCloseDisplay(dpy);
  if (!ready) failure_ = run_[0] + " never ran with the focus (focused: \"" + seen + "\")";
  return ready;
}

std::string TerminalTarget::text() const { return testing::read_file(out_); }

bool TerminalTarget::wait_for_text(const std::string& expected, std::chrono::milliseconds limit) {
  if (testing::wait_for_file(out_, expected, limit)) return true;
  failure_ = "the terminal got \"" + text() + "\"";
  return false;
}

}  // namespace velto::test
