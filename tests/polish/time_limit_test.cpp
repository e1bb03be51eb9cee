#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "polish/polish_text.h"
#include "support/canned_http_server.h"

namespace velto::polish {
namespace {

// A server that takes the connection and never answers: the explicit mode waits out its 20 s limit,
// reports the failure once and still returns the rule-based text.
TEST(PolishTimeLimit, ExplicitOllamaGivesUpAfterItsLimit) {
  testing::SilentListener silent;
  const store::PolishSettings s{store::PolishMode::Ollama, silent.url(), "llama3.2:3b", "", "", ""};

  ::testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  const std::string out = polish_text("um so i think", s);
  const auto waited = std::chrono::steady_clock::now() - start;
  const std::string diagnostics = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(out, "So I think.");
  EXPECT_EQ(diagnostics, "[polish] ollama failed (error sending request for url (" + silent.url() +
                             "/api/generate)); using heuristic\n");
  EXPECT_GE(waited, std::chrono::seconds(19));
  EXPECT_LT(waited, std::chrono::seconds(40));
}

}  // namespace
}  // namespace velto::polish
