#include "support/terminal_target.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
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
    : run_(std::move(run)), res_class_(std::move(res_class)) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "velto-terminal.XXXXXX").string();
  if (mkdtemp(tmpl.data())) dir_ = tmpl;
  out_ = dir_ / "typed.txt";
}

TerminalTarget::~TerminalTarget() {
  if (pid_ > 0) {
    kill(-pid_, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        kill(-pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

bool TerminalTarget::start(std::chrono::milliseconds limit) {
  if (dir_.empty()) return failure_ = "no temporary folder", false;
  // The file appears once the terminal is raw: from then on every byte is kept.
  const std::string script = "stty raw -echo; exec cat > '" + out_.string() + "'";
  std::vector<std::string> args;
  bool placed = false;
  for (const std::string& a : run_) {
    placed = placed || a == "{}";
    args.push_back(a == "{}" ? "sh -c \"" + script + "\"" : a);
  }
  if (!placed) args.insert(args.end(), {"sh", "-c", script});
  pid_ = fork();
  if (pid_ < 0) return failure_ = "fork failed", false;
  if (pid_ == 0) {
    setpgid(0, 0);
    setenv("LC_ALL", "C.UTF-8", 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  setpgid(pid_, pid_);
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return failure_ = "no X display", false;
  const auto deadline = Clock::now() + limit;
  bool ready = false;
  std::string seen;
  while (!ready && Clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      XCloseDisplay(dpy);
      return failure_ = run_[0] + " ended at once (is it installed?)", false;
    }
    seen = focused_class(dpy);
    ready = std::filesystem::exists(out_) && seen == res_class_;
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  XCloseDisplay(dpy);
  if (!ready) failure_ = run_[0] + " never ran with the focus (focused: \"" + seen + "\")";
  return ready;
}

std::string TerminalTarget::text() const {
  std::ifstream in(out_, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TerminalTarget::wait_for_text(const std::string& expected, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (text() == expected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  failure_ = "the terminal got \"" + text() + "\"";
  return false;
}

}  // namespace velto::test
