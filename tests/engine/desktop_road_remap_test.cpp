// A paste on the private desktop right after another program typed a mixed Thai and Greek text
// with xdotool. xdotool lends a key code to every character the layout lacks, so the window
// manager hears a keyboard mapping change per character and reloads its keyboard (and input
// method) each time: for seconds it answers nothing else. The windows of the program appear
// then, and the focus they were promised must arrive before the field of another program takes
// it, or the paste goes into a window of ours and is lost.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "desktop_road.h"
#include "engine/text_delivery.h"
#include "support/loopback.h"
#include "support/text_target_process.h"
#include "support/x_session.h"

namespace velto::engine {
namespace {

using namespace std::chrono_literals;

TEST(DesktopRoadAfterRemaps, TheFirstPasteArrivesInTheFocusedField) {
  // Typed into whatever has the focus now: the root window, before any window of ours exists.
  test::xdo("type -- \"abc \u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35 \u0393\u03b5\u03b9\u03ac \u03c3\u03bf\u03c5 "
            "\u03ba\u03cc\u03c3\u03bc\u03b5 \u0e17\u0e14\u0e2a\u0e2d\u0e1a xyz\"");
  testing::HttpServer service;
  service.start();
  test::DesktopRoad road(service.base());
  auto started = road.start();
  ASSERT_TRUE(started) << started.error();
  test::TextTarget field{VELTO_TEXT_TARGET};
  ASSERT_TRUE(field.start()) << field.failure();

  const std::string text = "hello there \u0e44\u0e17\u0e22";
  std::optional<Result<void>> delivered;
  inject_text(road.shell(), text, false, [&](Result<void> d) { delivered = std::move(d); });
  ASSERT_TRUE(road.until([&] { return delivered.has_value(); }, 30s)) << "no outcome";
  ASSERT_TRUE(*delivered) << delivered->error();
  EXPECT_TRUE(road.until([&] { return field.text() == text; }, 60s)) << "field: \"" << field.text() << "\"";
}

}  // namespace
}  // namespace velto::engine
