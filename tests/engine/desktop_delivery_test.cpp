// Text delivery on the private desktop, without speech: typed into a field of our own windows
// (whose loop reads the keys only after the delivery returns), and pasted into terminals, which
// paste with keys of their own, and into another program's GTK field; what the clipboard held
// before, an image as much as a text, is there again afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "desktop_road.h"
#include "engine/text_delivery.h"
#include "support/child_process.h"
#include "support/loopback.h"
#include "support/terminal_target.h"
#include "support/text_target_process.h"
#include "support/xclip.h"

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
  // What another program reads from the selection: xclip asks while the loop here turns, as
  // it serves the selection when we hold it.
  // Copies bytes as another program, and waits until that copy is what the selection offers.
  bool copy_as_another(const std::string& selection, const std::string& type, const std::string& bytes) {
    return test::xclip_put(selection, type, bytes) &&
           road.until([&] { return read_as_another(selection, type) == bytes; }, 30s);
  }
  std::optional<std::string> read_as_another(const std::string& selection, const std::string& type) {
    std::optional<std::string> got;
    std::atomic<bool> done{false};
    std::thread reader([&] {
      got = test::xclip_get(selection, type);
      done = true;
    });
    road.until([&] { return done.load(); }, 60s);
    reader.join();
    return got;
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

// Copied before the paste, by another program: an image, or a text, whose bytes come back on the
// clipboard after a paste into a GTK field and into xterm; for xterm, which pastes PRIMARY, the
// text selected before comes back there too.
TEST_F(DesktopDelivery, TheClipboardsImageOrTextComesBackAfterAPaste) {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::mt19937 gen(11);
  while (png.size() < 600 * 1024) png.push_back(static_cast<char>(gen() & 0xff));
  const struct {
    const char* name;
    std::string type, bytes;
  } contents[] = {{"an image", "image/png", png}, {"a text", "UTF8_STRING", "copied before ไทย"}};
  const std::string text = "pasted ข้อความ done";
  for (const char* where : {"a GTK field", "xterm"}) {
    const bool xterm = std::string_view(where) == "xterm";
    std::optional<test::TextTarget> field;
    std::optional<test::TerminalTarget> term;
    if (xterm) {
      term.emplace(std::vector<std::string>{"xterm", "-e"}, "XTerm");
      ASSERT_TRUE(term->start()) << term->failure();
    } else {
      field.emplace(VELTO_TEXT_TARGET);
      ASSERT_TRUE(field->start()) << field->failure();
    }
    for (const auto& c : contents) {
      SCOPED_TRACE(std::string(c.name) + " pasted into " + where);
      ASSERT_TRUE(copy_as_another("clipboard", c.type, c.bytes));
      if (xterm) {
        ASSERT_TRUE(copy_as_another("primary", "UTF8_STRING", "selected before"));
      } else {
        ASSERT_TRUE(field->clear()) << field->failure();
      }
      auto r = deliver(text, false);
      ASSERT_TRUE(r) << r.error();
      const auto arrived = [&] { return xterm ? term->text().ends_with(text) : field->text() == text; };
      EXPECT_TRUE(road.until(arrived, 60s)) << "the text did not arrive";
      std::optional<std::string> back;
      EXPECT_TRUE(road.until([&] { return (back = read_as_another("clipboard", c.type)) == c.bytes; }, 30s))
          << "the clipboard holds " << (back ? std::to_string(back->size()) + " bytes" : "nothing") << " of " << c.type;
      if (xterm) {
        EXPECT_TRUE(road.until([&] { return read_as_another("primary", "UTF8_STRING") == "selected before"; }, 30s));
      }
    }
  }
}

// A copy made while the dictated text is on the clipboard is the user's newer one: it stays,
// whether another program made it or we did. (PRIMARY coming back after the clipboard's restore
// shows the restore has run.)
TEST_F(DesktopDelivery, ACopyMadeDuringThePasteIsLeftAlone) {
  test::TerminalTarget term({"xterm", "-e"}, "XTerm");
  ASSERT_TRUE(term.start()) << term.failure();
  for (const bool another : {true, false}) {
    SCOPED_TRACE(another ? "another program's" : "our own");
    ASSERT_TRUE(copy_as_another("clipboard", "UTF8_STRING", "earlier"));
    ASSERT_TRUE(copy_as_another("primary", "UTF8_STRING", "selected before"));
    // The other program is running before the paste, waiting for its input: started only
    // after it, its copy could come as late as the restore itself, and a copy racing the
    // restore is not one made during the paste.
    std::optional<test::ChildProcess> xclip;
    if (another) {
      test::ChildOptions options;
      options.discard_stderr = true;
      xclip.emplace(std::vector<std::string>{"xclip", "-selection", "clipboard", "-t", "UTF8_STRING", "-i"}, options);
    }
    auto r = deliver("dictated", false);
    ASSERT_TRUE(r) << r.error();
    if (another) {
      ASSERT_TRUE(xclip->write_bytes("newer copy"));
      xclip->close_stdin();
      EXPECT_TRUE(road.until([&] { return xclip->wait_exit(0ms) == 0; }, 60s)) << "xclip did not take the copy";
    } else {
      ASSERT_TRUE(road.shell().clipboard().set_text("newer copy").ok());
    }
    EXPECT_TRUE(road.until([&] { return read_as_another("primary", "UTF8_STRING") == "selected before"; }, 30s));
    // xclip may exit before its background half has sent its claim of the selection: the copy is
    // waited for; a restore that took the clipboard back would keep it at "earlier".
    std::optional<std::string> now;
    EXPECT_TRUE(road.until([&] { return (now = read_as_another("clipboard", "UTF8_STRING")) == "newer copy"; }, 30s))
        << "the clipboard holds " << now.value_or("nothing");
  }
}

}  // namespace
}  // namespace velto::engine
