// The GTK clipboard layer on a private X desktop: our own text, another program's, none at all,
// every target of a selection saved and put back, and what we hold after the shell goes away:
// handed to a clipboard manager, or served on by the keeper.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "platform/input/x11_synthesizer.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/x11/x11_selection_keeper.h"
#include "support/text_target_process.h"
#include "support/xclip.h"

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

// Another X client, on a connection and a thread of its own: a window that owns a selection, and
// every event that comes to it handed to a handler on that thread until the client goes.
class SelectionOwnerClient {
 public:
  SelectionOwnerClient()
      : dpy(XOpenDisplay(nullptr)), win(XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0)) {}
  ~SelectionOwnerClient() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    XCloseDisplay(dpy);
  }
  Atom atom(const char* name) const { return XInternAtom(dpy, name, False); }
  // Takes the selection, then hands every event to handle.
  void serve(Atom selection, std::function<void(const XEvent&)> handle) {
    XSetSelectionOwner(dpy, selection, win, CurrentTime);
    XSync(dpy, False);
    thread_ = std::thread([this, handle = std::move(handle)] {
      while (!stop_) {
        if (!XPending(dpy)) {
          pollfd p{ConnectionNumber(dpy), POLLIN, 0};
          poll(&p, 1, 20);
          continue;
        }
        XEvent ev;
        XNextEvent(dpy, &ev);
        handle(ev);
      }
    });
  }
  // Tells the requestor its answer is in property (None: refused).
  void answer(const XSelectionRequestEvent& r, Atom property) const {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.property = property;
    reply.xselection.time = r.time;
    XSendEvent(dpy, r.requestor, False, 0, &reply);
    XFlush(dpy);
  }

  Display* const dpy;
  const ::Window win;

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// The part of a clipboard manager that a quitting program meets: it owns CLIPBOARD_MANAGER and,
// asked for SAVE_TARGETS, fetches the clipboard's target (its text unless told) before it answers.
class ClipboardManager {
 public:
  explicit ClipboardManager(const char* target = "UTF8_STRING") {
    manager_ = client_.atom("CLIPBOARD_MANAGER");
    save_targets_ = client_.atom("SAVE_TARGETS");
    clipboard_ = client_.atom("CLIPBOARD");
    target_ = client_.atom(target);
    property_ = client_.atom("VELTO_SAVED");
    client_.serve(manager_, [this](const XEvent& ev) { on_event(ev); });
  }
  int requests() const { return requests_.load(); }
  std::optional<std::string> saved() {
    std::lock_guard g(mutex_);
    return saved_;
  }

 private:
  void on_event(const XEvent& ev) {
    if (ev.type == SelectionRequest && ev.xselectionrequest.selection == manager_ &&
        ev.xselectionrequest.target == save_targets_) {
      ++requests_;
      pending_ = ev.xselectionrequest;
      XConvertSelection(client_.dpy, clipboard_, target_, property_, client_.win, pending_.time);
      XFlush(client_.dpy);
    } else if (ev.type == SelectionNotify && ev.xselection.selection == clipboard_) {
      if (ev.xselection.property != None) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(client_.dpy, client_.win, property_, 0, 1 << 20, True, AnyPropertyType, &type, &format, &n,
                           &after, &data);
        std::lock_guard g(mutex_);
        saved_ = std::string(reinterpret_cast<char*>(data), n);
        XFree(data);
      }
      client_.answer(pending_, pending_.property);
    }
  }

  Atom manager_, save_targets_, clipboard_, target_, property_;
  XSelectionRequestEvent pending_{};
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::optional<std::string> saved_;
  SelectionOwnerClient client_;  // last: its thread ends before the rest goes
};

std::string binary_image(size_t n) {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  std::mt19937 gen(7);
  while (bytes.size() < n) bytes.push_back(static_cast<char>(gen() & 0xff));  // NULs among them
  return bytes;
}

const SelectionTarget* find_target(const SelectionContent& c, std::string_view name) {
  for (const auto& t : c.targets)
    if (t.name == name) return &t;
  return nullptr;
}

// Another program's content of a selection, each target as it offered it, comes back whole after
// we held the selection meanwhile: an image (more than one piece of the transfer) and a text.
TEST_F(GtkClipboardTest, EveryTargetSavedComesBackForOtherPrograms) {
  Clipboard& clipboard = shell.clipboard();
  const std::string png = binary_image(700 * 1024);
  test::TextTarget text_owner(VELTO_TEXT_TARGET);
  ASSERT_TRUE(text_owner.start()) << text_owner.failure();
  const struct {
    const char* name;
    std::function<bool()> copy;
    const char* target;
    std::string bytes;
  } cases[] = {
      {"an image from xclip", [&] { return test::xclip_put("clipboard", "image/png", png); }, "image/png", png},
      {"a text from a GTK field", [&] { return text_owner.own_clipboard("copied ไทย"); }, "UTF8_STRING", "copied ไทย"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.copy());
    std::optional<SelectionContent> saved;
    ASSERT_TRUE(shell.iterate_until(
        [&] {
          saved = clipboard.save(Selection::Clipboard);
          if (!saved) return false;
          // A text is kept once, for every text target.
          if (std::string_view(c.target) == "UTF8_STRING") return saved->text == c.bytes;
          const SelectionTarget* t = find_target(*saved, c.target);
          return t && t->bytes == c.bytes;
        },
        60s));
    ASSERT_TRUE(clipboard.set_text("dictated"));
    const uint64_t mark = clipboard.held_mark(Selection::Clipboard);
    ASSERT_NE(mark, 0u);
    ASSERT_TRUE(clipboard.restore(Selection::Clipboard, std::move(*saved), mark));
    std::optional<std::string> back;
    off_main([&] { back = test::xclip_get("clipboard", c.target); });
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), c.bytes.size());
    EXPECT_TRUE(*back == c.bytes);
  }
}

// A copy made while we held the dictated text is the user's newer one: the restore leaves it.
TEST_F(GtkClipboardTest, ARestoreLeavesANewerCopyAlone) {
  Clipboard& clipboard = shell.clipboard();
  const struct {
    const char* name;
    std::function<bool()> copy;
  } cases[] = {
      {"another program's", [] { return test::xclip_put("clipboard", "UTF8_STRING", "newer"); }},
      {"our own", [&] { return clipboard.set_text("newer").ok(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(clipboard.set_text("earlier"));
    auto saved = clipboard.save(Selection::Clipboard);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(clipboard.set_text("dictated"));
    const uint64_t mark = clipboard.held_mark(Selection::Clipboard);
    ASSERT_TRUE(c.copy());
    ASSERT_TRUE(shell.iterate_until([&] { return clipboard.read_text() == "newer"; }, 30s));
    ASSERT_TRUE(clipboard.restore(Selection::Clipboard, std::move(*saved), mark));
    EXPECT_EQ(clipboard.read_text(), "newer");
  }
}

// An owner that lists an image and never sends it: the save keeps the text that did come, and
// waits about a second for the rest, not the toolkit's half a minute.
class SlowOwner {
 public:
  SlowOwner() {
    targets_ = client_.atom("TARGETS");
    utf8_ = client_.atom("UTF8_STRING");
    png_ = client_.atom("image/png");
    client_.serve(client_.atom("CLIPBOARD"), [this](const XEvent& ev) { on_event(ev); });
  }

 private:
  void on_event(const XEvent& ev) {
    if (ev.type != SelectionRequest) return;
    const XSelectionRequestEvent& r = ev.xselectionrequest;
    if (r.target == png_) return;  // never answered
    if (r.target == targets_) {
      Atom list[] = {targets_, utf8_, png_};
      XChangeProperty(client_.dpy, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(list), 3);
    } else if (r.target == utf8_) {
      XChangeProperty(client_.dpy, r.requestor, r.property, utf8_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>("quick"), 5);
    }
    client_.answer(r, r.target == targets_ || r.target == utf8_ ? r.property : None);
  }

  Atom targets_, utf8_, png_;
  SelectionOwnerClient client_;  // last: its thread ends before the rest goes
};

TEST_F(GtkClipboardTest, AnOwnerThatNeverSendsATargetHoldsTheSaveUpAboutASecond) {
  SlowOwner owner;
  const auto start = std::chrono::steady_clock::now();
  auto saved = shell.clipboard().save(Selection::Clipboard);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->text, "quick");
  EXPECT_TRUE(saved->targets.empty());
  EXPECT_LT(took, 10s);
}

// Reaps the keeper, our child, once it has ended; its exit status, or -1 when it did not end.
int keeper_end(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid > 0) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (pid < 0) return -1;
    std::this_thread::sleep_for(20ms);
  }
  return -1;
}

TEST(GtkClipboardKeeper, WhatWeHeldIsServedAfterUsUntilOthersTakeIt) {
  char name[] = "clipboard_test";
  char* argv[] = {name, nullptr};
  const std::string png = binary_image(700 * 1024);
  ASSERT_TRUE(test::xclip_put("clipboard", "image/png", png));
  {
    GtkShell shell(bare_manifest(), kNoAssets, 1, argv);
    shell.set_selection_keeper({"/proc/self/exe", std::string(kKeeperArgument)});
    Clipboard& clipboard = shell.clipboard();
    std::optional<SelectionContent> saved;
    ASSERT_TRUE(shell.iterate_until(
        [&] { return (saved = clipboard.save(Selection::Clipboard)) && find_target(*saved, "image/png"); }, 60s));
    ASSERT_TRUE(clipboard.set_text("dictated"));
    ASSERT_TRUE(clipboard.restore(Selection::Clipboard, std::move(*saved), clipboard.held_mark(Selection::Clipboard)));
    ASSERT_TRUE(clipboard.set_primary_text("selected ไทย"));
    shell.exit(0);
  }
  // Nobody in this process serves them now.
  const auto image = test::xclip_get("clipboard", "image/png");
  EXPECT_TRUE(image == png) << (image ? std::to_string(image->size()) + " bytes" : "nothing");
  EXPECT_EQ(test::xclip_get("primary", "UTF8_STRING"), "selected ไทย");
  EXPECT_EQ(test::xclip_get("primary", "STRING"), std::nullopt);  // not Latin-1
  ASSERT_TRUE(test::xclip_put("clipboard", "UTF8_STRING", "taken"));
  ASSERT_TRUE(test::xclip_put("primary", "UTF8_STRING", "taken too"));
  EXPECT_EQ(keeper_end(30s), 0);
  EXPECT_EQ(test::xclip_get("clipboard", "UTF8_STRING"), "taken");
}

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

TEST(GtkClipboardStore, HandsAnImageWeHoldToTheClipboardManagerOnQuit) {
  char name[] = "clipboard_test";
  char* argv[] = {name, nullptr};
  const std::string png = binary_image(20 * 1024);
  ASSERT_TRUE(test::xclip_put("clipboard", "image/png", png));
  ClipboardManager manager("image/png");
  {
    GtkShell shell(bare_manifest(), kNoAssets, 1, argv);
    shell.set_selection_keeper({"/proc/self/exe", std::string(kKeeperArgument)});
    Clipboard& clipboard = shell.clipboard();
    std::optional<SelectionContent> saved;
    ASSERT_TRUE(shell.iterate_until(
        [&] { return (saved = clipboard.save(Selection::Clipboard)) && find_target(*saved, "image/png"); }, 60s));
    ASSERT_TRUE(clipboard.set_text("dictated"));
    ASSERT_TRUE(clipboard.restore(Selection::Clipboard, std::move(*saved), clipboard.held_mark(Selection::Clipboard)));
    shell.exit(0);
  }
  EXPECT_EQ(manager.requests(), 1);
  const auto saved = manager.saved();
  EXPECT_TRUE(saved == png) << (saved ? std::to_string(saved->size()) + " bytes" : "nothing");
  // The manager has it: no keeper was started for the clipboard.
  EXPECT_EQ(keeper_end(0ms), -1);
}

}  // namespace
}  // namespace velto::shell

// Started again by the keeper tests as the keeper.
int main(int argc, char** argv) {
  if (argc == 2 && argv[1] == velto::shell::kKeeperArgument) return velto::shell::run_selection_keeper();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
