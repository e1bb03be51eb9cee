// Text delivery on the private desktop, without speech: typed into a field of our own windows
// (whose loop reads the keys only after the delivery returns), and pasted into terminals, which
// paste with keys of their own.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop_road.h"
#include "engine/text_delivery.h"
#include "support/loopback.h"
#include "support/terminal_target.h"

namespace velto::engine {
namespace {

using namespace std::chrono_literals;

class DesktopDelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    service.start();
    auto started = road.start();
    ASSERT_TRUE(started) << started.error();
  }
  Result<void> deliver(const std::string& text, bool type_instead) {
    std::optional<Result<void>> delivered;
    inject_text(road.shell(), text, type_instead, [&](Result<void> d) { delivered = std::move(d); });
    if (!road.until([&] { return delivered.has_value(); }, 60s)) return err("no outcome");
    return std::move(*delivered);
  }
  testing::HttpServer service;
  test::DesktopRoad road{service.base()};
};

TEST_F(DesktopDelivery, ThaiAndGreekTypedIntoAFieldOfOurOwnArriveWhole) {
  auto made = road.page("main", R"(
    const field = document.createElement('textarea');
    field.id = '__typed';
    document.body.appendChild(field);
    field.focus();
    return document.activeElement === field;)");
  ASSERT_TRUE(made) << made.error();
  ASSERT_EQ(*made, "true");
  const auto field_text = [&] {
    auto r = road.page("main", "return document.getElementById('__typed').value;");
    return r ? nlohmann::json::parse(*r).get<std::string>() : std::string("(no answer)");
  };
  std::string typed;
  for (const std::string text : {"สวัสดี ครับ", " Ελληνικά αβγ ไทย éè done"}) {
    auto r = deliver(text, true);
    ASSERT_TRUE(r) << r.error();
    typed += text;
    std::string seen;
    EXPECT_TRUE(road.until([&] { return (seen = field_text()) == typed; }, 60s)) << "field: \"" << seen << "\"";
  }
}

// xterm pastes PRIMARY with Shift+Insert; VTE's terminals (sakura here) paste the clipboard with
// Ctrl+Shift+V. Each ignores Ctrl+V, or hands it to the program inside.
TEST_F(DesktopDelivery, APasteArrivesInXtermAndInAVteTerminal) {
  struct Case {
    std::vector<std::string> run;
    std::string res_class;
  };
  const Case cases[] = {
      {{"xterm", "-e"}, "XTerm"},
      {{"sakura", "-x", "{}"}, "Sakura"},
  };
  const std::string text = "pasted ข้อความ ไทย αβγ done";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run[0]);
    ASSERT_TRUE(road.shell().clipboard().set_text("held before"));
    test::TerminalTarget term(c.run, c.res_class);
    ASSERT_TRUE(term.start()) << term.failure();
    auto r = deliver(text, false);
    ASSERT_TRUE(r) << r.error();
    // The loop turns while it waits: the terminal asks us for the text.
    EXPECT_TRUE(road.until([&] { return term.text() == text; }, 60s)) << "terminal: \"" << term.text() << "\"";
    std::optional<std::string> clip;
    EXPECT_TRUE(road.until([&] { return (clip = road.shell().clipboard().read_text()) == "held before"; }, 30s))
        << "clipboard: " << clip.value_or("(none)");
  }
}

}  // namespace
}  // namespace velto::engine
