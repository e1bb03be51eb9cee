// A trap on one connection never takes the process's error handler from code that swapped in
// its own meanwhile (WebKit does, for the span of a call), nor leaves its own behind for others.
#include "platform/x11/x11_error_trap.h"

#include <gtest/gtest.h>

#include <memory>

#include <X11/Xlib.h>

namespace velto::platform::x11 {
namespace {

int g_toolkit_saw = 0;  // the handler in place first, as the toolkit's is
int g_swapper_saw = 0;  // the one another library puts in for a while

int toolkit_handler(Display*, XErrorEvent*) { return ++g_toolkit_saw, 0; }
int swapper_handler(Display*, XErrorEvent*) { return ++g_swapper_saw, 0; }

// A request the server refuses: a window that does not exist.
void refused_request(Display* d) {
  XMapWindow(d, 0x1fffffff);
  XSync(d, False);
}

struct Displays : ::testing::Test {
  void SetUp() override {
    toolkit = XOpenDisplay(nullptr);
    ours = XOpenDisplay(nullptr);
    ASSERT_TRUE(toolkit && ours) << "no X display";
  }
  void TearDown() override {
    if (toolkit) XCloseDisplay(toolkit);
    if (ours) XCloseDisplay(ours);
  }
  Display* toolkit = nullptr;
  Display* ours = nullptr;
};

TEST_F(Displays, TrapsItsConnectionAndLeavesEveryOtherErrorWhereItBelongs) {
  XSetErrorHandler(toolkit_handler);
  install_x11_error_handler();

  {
    X11ErrorTrap trap(ours);
    refused_request(ours);
    EXPECT_EQ(trap.error(), BadWindow);
    EXPECT_FALSE(trap.error_text().empty());
    refused_request(toolkit);  // another connection's error, while the trap is up
    EXPECT_EQ(g_toolkit_saw, 1);
  }
  refused_request(toolkit);
  EXPECT_EQ(g_toolkit_saw, 2);

  // Another library's swap begins while a trap is up and ends after it.
  auto trap = std::make_unique<X11ErrorTrap>(ours);
  XErrorHandler before = XSetErrorHandler(swapper_handler);
  trap.reset();
  refused_request(toolkit);
  EXPECT_EQ(g_swapper_saw, 1) << "the trap's end took the other library's handler away";
  XSetErrorHandler(before);
  refused_request(toolkit);
  EXPECT_EQ(g_toolkit_saw, 3) << "what the other library put back no longer reaches the toolkit";
  EXPECT_EQ(g_swapper_saw, 1);

  // The swap the other way round: it starts first and ends while a trap is up.
  before = XSetErrorHandler(swapper_handler);
  trap = std::make_unique<X11ErrorTrap>(ours);
  XSetErrorHandler(before);
  refused_request(ours);
  EXPECT_EQ(trap->error(), BadWindow) << "the trap lost its connection's error";
  trap.reset();
  refused_request(toolkit);
  EXPECT_EQ(g_toolkit_saw, 4);
  EXPECT_EQ(g_swapper_saw, 1);
}

}  // namespace
}  // namespace velto::platform::x11
