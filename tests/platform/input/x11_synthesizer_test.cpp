// The XTEST synthesizer against a real GTK text field on a private X desktop.
#include "platform/input/x11_synthesizer.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/text_target_process.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace velto::platform::input {
namespace {

using namespace std::chrono_literals;

// Latin with accents and capitals, symbols, Thai with its combining marks, Greek, emoji outside
// the BMP (one with a skin-tone modifier), newline and tab.
const std::string kMixed = "Crème brûlée, naïve façade — Ärger über Öl! ABC xyz 0123 !@#$%^&*()_+{}|:\"<>?~`\n"
                           "ภาษาไทย สวัสดีครับ ผู้ใหญ่\tΕλληνικά: αβγδ ΩΣ\n"
                           "😀 👍🏽 done.";

// Another client on the display: holds keys as the user's keyboard would, reads the key state.
class Keyboard {
 public:
  Keyboard() : dpy_(XOpenDisplay(nullptr)) {}
  ~Keyboard() {
    for (KeyCode kc : held_) XTestFakeKeyEvent(dpy_, kc, False, CurrentTime);
    if (dpy_) {
      XSync(dpy_, False);
      XCloseDisplay(dpy_);
    }
  }
  Display* display() const { return dpy_; }
  KeyCode keycode(KeySym ks) const { return XKeysymToKeycode(dpy_, ks); }
  void hold(KeySym ks) {
    XTestFakeKeyEvent(dpy_, keycode(ks), True, CurrentTime);
    XSync(dpy_, False);
    held_.push_back(keycode(ks));
  }
  bool is_down(KeySym ks) const {
    char keys[32];
    XQueryKeymap(dpy_, keys);
    const KeyCode kc = keycode(ks);
    return (keys[kc / 8] >> (kc % 8)) & 1;
  }
  // The core keyboard map, every key code.
  std::vector<KeySym> mapping() const {
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(dpy_, &min, &max);
    KeySym* syms = XGetKeyboardMapping(dpy_, static_cast<KeyCode>(min), max - min + 1, &per);
    std::vector<KeySym> out(syms, syms + (max - min + 1) * per);
    XFree(syms);
    return out;
  }

 private:
  Display* dpy_;
  std::vector<KeyCode> held_;
};

std::unique_ptr<InputSynthesizer> synthesizer(X11KeyLender& lender) {
  auto s = make_x11_synthesizer(lender);
  EXPECT_TRUE(s) << s.error();
  return s ? std::move(*s) : nullptr;
}

class X11Synthesizer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(kb.display(), nullptr) << "no X display";
    ASSERT_TRUE(target.start()) << target.failure();
  }
  std::unique_ptr<InputSynthesizer> synthesizer() { return input::synthesizer(lender); }
  Keyboard kb;
  test::TextTarget target{VELTO_TEXT_TARGET};
  X11KeyLender lender;
};

TEST(X11SynthesizerCreate, NamesWhyThereIsNoDisplay) {
  const std::string display = std::getenv("DISPLAY");
  X11KeyLender lender;
  unsetenv("DISPLAY");
  auto none = make_x11_synthesizer(lender);
  setenv("DISPLAY", ":4711", 1);
  auto absent = make_x11_synthesizer(lender);
  setenv("DISPLAY", display.c_str(), 1);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "input: no X display (DISPLAY is not set)");
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "input: cannot open the X display :4711");
}

TEST_F(X11Synthesizer, MixedTextArrivesExactlyEveryTime) {
  const auto before = kb.mapping();
  for (int run = 0; run < 50; ++run) {
    auto synth = synthesizer();
    ASSERT_TRUE(synth);
    auto typed = synth->type_text(kMixed);
    ASSERT_TRUE(typed) << typed.error();
    ASSERT_TRUE(target.wait_for_text(kMixed)) << "run " << run << ": got \"" << target.text() << "\"";
    ASSERT_TRUE(target.clear()) << target.failure();
  }
  // Every key code lent to a character has its empty mapping back once the lender lets go.
  lender.give_back_all();
  EXPECT_EQ(kb.mapping(), before);
}

TEST_F(X11Synthesizer, AProgramThatReadsItsKeysLateStillGetsEveryCharacter) {
  // The target is stopped while the keys are sent, as on a machine too busy to run it, and goes on
  // a second later: the stop stands for the load, so its length is what is tested here.
  const auto before = kb.mapping();
  ASSERT_EQ(kill(target.pid(), SIGSTOP), 0);
  std::thread resume([&] {
    std::this_thread::sleep_for(1s);
    kill(target.pid(), SIGCONT);
  });
  auto synth = synthesizer();
  auto typed = synth ? synth->type_text(kMixed) : Result<void>(err("no synthesizer"));
  synth.reset();
  resume.join();
  ASSERT_TRUE(typed) << typed.error();
  EXPECT_TRUE(target.wait_for_text(kMixed)) << "got \"" << target.text() << "\"";
  lender.give_back_all();
  EXPECT_EQ(kb.mapping(), before);
}

TEST_F(X11Synthesizer, LentKeyCodesStayWhileOthersAreFreeAndComeBackAtTheEnd) {
  const auto before = kb.mapping();
  const auto on_map = [&](KeySym ks) {
    const auto now = kb.mapping();
    return std::find(now.begin(), now.end(), ks) != now.end();
  };
  std::string expected;
  for (const std::string text : {"αβγ", "ไทย"}) {
    auto synth = synthesizer();
    ASSERT_TRUE(synth);
    ASSERT_TRUE(synth->type_text(text));
    expected += text;
    ASSERT_TRUE(target.wait_for_text(expected)) << "got \"" << target.text() << "\"";
  }
  // The Thai text took other key codes: the Greek letters are still there for a late reader.
  EXPECT_TRUE(on_map(0x10003b1)) << "alpha";
  EXPECT_TRUE(on_map(0x1000e44)) << "sara ai maimalai";
  lender.give_back_all();
  EXPECT_EQ(kb.mapping(), before);
}

// A plain Xlib program that answers no ping, and after each keyboard mapping change reads on
// only later, looks every key up in the map as it is by then.
TEST(X11SynthesizerLateReader, GetsEveryThaiAndGreekCharacterAndTheMapComesBackAfterTheIdleTime) {
  Keyboard kb;
  ASSERT_NE(kb.display(), nullptr) << "no X display";
  const auto before = kb.mapping();
  test::TextTarget target{VELTO_TEXT_TARGET};
  target.read_keys_late(300ms);
  ASSERT_TRUE(target.start()) << target.failure();
  X11KeyLender lender(3s);
  std::string expected;
  for (const std::string text : {"Ελληνικά αβγ ไทย éè done", " สวัสดี ครับ ΩΣ"}) {
    auto synth = synthesizer(lender);
    ASSERT_TRUE(synth);
    auto typed = synth->type_text(text);
    ASSERT_TRUE(typed) << typed.error();
    expected += text;
    EXPECT_TRUE(target.wait_for_text(expected)) << "got \"" << target.text() << "\"";
  }
  // Nobody types: the key codes are given back without a quit.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (kb.mapping() != before && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(kb.mapping(), before);
}

TEST_F(X11Synthesizer, HeldModifiersDoNotChangeTypedText) {
  const std::string text = "av Vc ก é\n";
  for (KeySym held : {XK_Alt_L, XK_Control_L, XK_Shift_L, XK_Super_L}) {
    kb.hold(held);
    ASSERT_TRUE(kb.is_down(held));
    auto synth = synthesizer();
    ASSERT_TRUE(synth);
    auto typed = synth->type_text(text);
    ASSERT_TRUE(typed) << typed.error();
    EXPECT_TRUE(target.wait_for_text(text)) << XKeysymToString(held) << " held: got \"" << target.text() << "\"";
    EXPECT_FALSE(kb.is_down(held)) << XKeysymToString(held);
    ASSERT_TRUE(target.clear());
  }
}

TEST_F(X11Synthesizer, ControlVPastesTheClipboard) {
  const std::string text = "ข้อความ pasted ✓ 😀";
  ASSERT_TRUE(target.own_clipboard(text)) << target.failure();
  // Once plainly, once while the hotkey's Alt is still held.
  for (bool alt_held : {false, true}) {
    if (alt_held) kb.hold(XK_Alt_L);
    auto synth = synthesizer();
    ASSERT_TRUE(synth);
    auto r = synth->press(Key::Control);
    ASSERT_TRUE(r) << r.error();
    r = synth->click(Key::V);
    ASSERT_TRUE(r) << r.error();
    r = synth->release(Key::Control);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(target.wait_for_text(text)) << "alt held " << alt_held << ": got \"" << target.text() << "\"";
    EXPECT_FALSE(kb.is_down(XK_Control_L));
    EXPECT_FALSE(kb.is_down(XK_Alt_L));
    ASSERT_TRUE(target.clear());
  }
}

TEST_F(X11Synthesizer, LetsGoOfPressedKeysWhenDestroyed) {
  {
    auto synth = synthesizer();
    ASSERT_TRUE(synth);
    ASSERT_TRUE(synth->press(Key::Control));
    ASSERT_TRUE(synth->press(Key::V));
    EXPECT_TRUE(kb.is_down(XK_Control_L));
    EXPECT_TRUE(kb.is_down(XK_v));
  }
  EXPECT_FALSE(kb.is_down(XK_Control_L));
  EXPECT_FALSE(kb.is_down(XK_v));
}

TEST_F(X11Synthesizer, PastesWithTheKeyboardsOwnVKeyWhenAnotherProgramLentOneToV) {
  // As another typing program may leave it: the highest spare key code carrying v on both levels.
  const auto map = kb.mapping();
  int min = 0, max = 0;
  XDisplayKeycodes(kb.display(), &min, &max);
  const size_t per = map.size() / static_cast<size_t>(max - min + 1);
  KeyCode spare = 0;
  for (int kc = max; kc >= min && !spare; --kc) {
    bool empty = true;
    for (size_t l = 0; l < per; ++l) empty = empty && map[(kc - min) * per + l] == NoSymbol;
    if (empty) spare = static_cast<KeyCode>(kc);
  }
  ASSERT_NE(spare, 0);
  std::vector<KeySym> v(per, NoSymbol);
  v[0] = v[1] = XK_v;
  XChangeKeyboardMapping(kb.display(), spare, static_cast<int>(per), v.data(), 1);
  XSync(kb.display(), False);
  const auto key_down = [&](KeyCode kc) {
    char keys[32];
    XQueryKeymap(kb.display(), keys);
    return (keys[kc / 8] >> (kc % 8)) & 1;
  };

  ASSERT_TRUE(target.own_clipboard("own v key")) << target.failure();
  {
    auto synth = synthesizer();
    ASSERT_TRUE(synth);
    ASSERT_TRUE(synth->press(Key::V));
    EXPECT_FALSE(key_down(spare)) << "the lent key code was pressed";
    ASSERT_TRUE(synth->release(Key::V));
    ASSERT_TRUE(target.wait_for_text("v")) << "got \"" << target.text() << "\"";
    ASSERT_TRUE(target.clear());
    ASSERT_TRUE(synth->press(Key::Control));
    ASSERT_TRUE(synth->click(Key::V));
    ASSERT_TRUE(synth->release(Key::Control));
  }
  EXPECT_TRUE(target.wait_for_text("own v key")) << "got \"" << target.text() << "\"";

  std::vector<KeySym> none(per, NoSymbol);
  XChangeKeyboardMapping(kb.display(), spare, static_cast<int>(per), none.data(), 1);
  XSync(kb.display(), False);
}

TEST_F(X11Synthesizer, PastesWhenNoKeyTypesALowerCaseV) {
  // A layout without v: the v key types w for the span of this test.
  const KeyCode v = kb.keycode(XK_v);
  int per = 0;
  KeySym* original = XGetKeyboardMapping(kb.display(), v, 1, &per);
  std::vector<KeySym> w(static_cast<size_t>(per), NoSymbol);
  w[0] = XK_w;
  w[1] = XK_W;
  XChangeKeyboardMapping(kb.display(), v, per, w.data(), 1);
  XSync(kb.display(), False);
  const auto before = kb.mapping();

  ASSERT_TRUE(target.own_clipboard("no v key")) << target.failure();
  {
    auto synth = synthesizer();
    ASSERT_TRUE(synth);
    ASSERT_TRUE(synth->press(Key::Control));
    ASSERT_TRUE(synth->click(Key::V));
    ASSERT_TRUE(synth->release(Key::Control));
    EXPECT_TRUE(target.wait_for_text("no v key")) << "got \"" << target.text() << "\"";
  }
  lender.give_back_all();
  EXPECT_EQ(kb.mapping(), before);
  XChangeKeyboardMapping(kb.display(), v, per, original, 1);
  XFree(original);
  XSync(kb.display(), False);
}

}  // namespace
}  // namespace velto::platform::input
