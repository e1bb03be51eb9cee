// The GTK clipboard layer on a private X desktop: our own text, another program's, none at all,
// and the hand-over to a clipboard manager when the shell goes away.
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/input/x11_synthesizer.h"
#include "shell/gtk/gtk_shell.h"
#include "support/text_target_process.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace velto::shell {
namespace {

using namespace std::chrono_literals;

const AssetTable kNoAssets{};

AppManifest bare_manifest() {
  AppManifest m;
  m.product_name = "Velto clipboard test";
  m.identifier = "app.karnu.velto.clipboard-test";
  return m;
}

// A shell without windows: its loop and its clipboard.
class GtkClipboardTest : public ::testing::Test {
 protected:
  GtkClipboardTest() : shell(bare_manifest(), kNoAssets, 1, argv) {}

  // Runs fn on another thread while the loop turns here, as the processing thread would.
  template <class F>
  void off_main(F fn) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      fn();
      done = true;
    });
    const bool finished = shell.iterate_until([&] { return done.load(); }, 60s);
    t.join();
    ASSERT_TRUE(finished);
  }

  char name[16] = "clipboard_test";
  char* argv[2] = {name, nullptr};
  GtkShell shell;
};

TEST_F(GtkClipboardTest, SetThenReadBackOnAndOffTheMainThread) {
  Clipboard& clipboard = shell.clipboard();
  const std::string text = "ไทย 😀 naïve\nline\ttab";
  ASSERT_TRUE(clipboard.set_text(text));
  EXPECT_EQ(clipboard.read_text(), text);

  std::optional<std::string> got;
  Result<void> set = ok();
  off_main([&] {
    set = clipboard.set_text("from the processing thread");
    got = clipboard.read_text();
  });
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(got, "from the processing thread");
}

TEST_F(GtkClipboardTest, RefusesTextItCannotHoldWholeAndKeepsWhatWasThere) {
  Clipboard& clipboard = shell.clipboard();
  ASSERT_TRUE(clipboard.set_text("kept"));
  const struct {
    std::string text, error;
  } cases[] = {
      {"bad \xff", "clipboard: the text is not valid UTF-8"},
      {std::string("a\0b", 3), "clipboard: the text holds a NUL character"},  // would arrive as "a"
      {std::string("\0", 1), "clipboard: the text holds a NUL character"},
  };
  for (const auto& c : cases) {
    auto r = clipboard.set_text(c.text);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(clipboard.read_text(), "kept");
  }
}

TEST_F(GtkClipboardTest, ReadsAnotherProgramsTextAndNoneOnceItIsGone) {
  Clipboard& clipboard = shell.clipboard();
  test::TextTarget other(VELTO_TEXT_TARGET);
  const std::string text = "จากโปรแกรมอื่น 👍🏽";
  ASSERT_TRUE(other.start(text)) << other.failure();
  EXPECT_EQ(clipboard.read_text(), text);
  std::optional<std::string> got;
  off_main([&] { got = clipboard.read_text(); });
  EXPECT_EQ(got, text);

  // The owner quits: nobody holds the clipboard.
  ASSERT_TRUE(other.quit());
  EXPECT_EQ(clipboard.read_text(), std::nullopt);
  off_main([&] { got = clipboard.read_text(); });
  EXPECT_EQ(got, std::nullopt);
}

TEST_F(GtkClipboardTest, AnotherProgramPastesWhatWeSet) {
  Clipboard& clipboard = shell.clipboard();
  test::TextTarget target(VELTO_TEXT_TARGET);
  ASSERT_TRUE(target.start()) << target.failure();
  // The target takes the clipboard first; our text replaces it whole.
  ASSERT_TRUE(target.own_clipboard("theirs, and longer than ours")) << target.failure();
  ASSERT_TRUE(clipboard.set_text("ours ✓"));
  bool arrived = false;
  off_main([&] {
    platform::input::X11KeyLender lender;
    auto synth = platform::input::make_x11_synthesizer(lender);
    ASSERT_TRUE(synth) << synth.error();
    ASSERT_TRUE((*synth)->press(platform::input::Key::Control));
    ASSERT_TRUE((*synth)->click(platform::input::Key::V));
    ASSERT_TRUE((*synth)->release(platform::input::Key::Control));
    arrived = target.wait_for_text("ours ✓");
  });
  EXPECT_TRUE(arrived) << "got \"" << target.text() << "\"";
}

// The part of a clipboard manager that a quitting program meets: it owns CLIPBOARD_MANAGER and,
// asked for SAVE_TARGETS, fetches the clipboard's text before it answers.
class ClipboardManager {
 public:
  ClipboardManager() : dpy_(XOpenDisplay(nullptr)) {
    win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
    manager_ = XInternAtom(dpy_, "CLIPBOARD_MANAGER", False);
    save_targets_ = XInternAtom(dpy_, "SAVE_TARGETS", False);
    clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
    utf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
    property_ = XInternAtom(dpy_, "VELTO_SAVED", False);
    XSetSelectionOwner(dpy_, manager_, win_, CurrentTime);
    XSync(dpy_, False);
    thread_ = std::thread([this] { run(); });
  }
  ~ClipboardManager() {
    stop_ = true;
    thread_.join();
    XCloseDisplay(dpy_);
  }
  int requests() const { return requests_.load(); }
  std::optional<std::string> saved() {
    std::lock_guard g(mutex_);
    return saved_;
  }

 private:
  void run() {
    XSelectionRequestEvent pending{};
    while (!stop_) {
      if (!XPending(dpy_)) {
        pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
        poll(&p, 1, 20);
        continue;
      }
      XEvent ev;
      XNextEvent(dpy_, &ev);
      if (ev.type == SelectionRequest && ev.xselectionrequest.selection == manager_ &&
          ev.xselectionrequest.target == save_targets_) {
        ++requests_;
        pending = ev.xselectionrequest;
        XConvertSelection(dpy_, clipboard_, utf8_, property_, win_, pending.time);
        XFlush(dpy_);
      } else if (ev.type == SelectionNotify && ev.xselection.selection == clipboard_) {
        if (ev.xselection.property != None) {
          Atom type;
          int format;
          unsigned long n, after;
          unsigned char* data = nullptr;
          XGetWindowProperty(dpy_, win_, property_, 0, 1 << 20, True, AnyPropertyType, &type, &format, &n, &after,
                             &data);
          std::lock_guard g(mutex_);
          saved_ = std::string(reinterpret_cast<char*>(data), n);
          XFree(data);
        }
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = pending.requestor;
        reply.xselection.selection = pending.selection;
        reply.xselection.target = pending.target;
        reply.xselection.property = pending.property;
        reply.xselection.time = pending.time;
        XSendEvent(dpy_, pending.requestor, False, 0, &reply);
        XFlush(dpy_);
      }
    }
  }

  Display* dpy_;
  ::Window win_;
  Atom manager_, save_targets_, clipboard_, utf8_, property_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::optional<std::string> saved_;
};

TEST(GtkClipboardStore, HandsOurTextToTheClipboardManagerOnQuit) {
  char name[] = "clipboard_test";
  char* argv[] = {name, nullptr};
  {
    // Without a manager the shell goes away at once.
    GtkShell shell(bare_manifest(), kNoAssets, 1, argv);
    ASSERT_TRUE(shell.clipboard().set_text("no manager here"));
  }
  ClipboardManager manager;
  const std::string text = "restored text ไทย 😀";
  {
    GtkShell shell(bare_manifest(), kNoAssets, 1, argv);
    ASSERT_TRUE(shell.clipboard().set_text(text));
    shell.exit(0);
  }
  EXPECT_EQ(manager.requests(), 1);
  EXPECT_EQ(manager.saved(), text);
}

}  // namespace
}  // namespace velto::shell
