#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "polish/polish_text.h"
#include "support/canned_http_server.h"

namespace velto::polish {
namespace {

using namespace std::chrono_literals;

// A server that takes the connection and never answers: the explicit mode waits out its limit,
// reports the failure once and still returns the rule-based text. The program waits 20 s for a
// clean-up call and 0.6 s for auto mode's probe; the road is the same at a shorter limit.
TEST(PolishTimeLimit, ExplicitOllamaGivesUpAfterItsLimit) {
  EXPECT_EQ(PolishLimits{}.model_call, 20s);
  EXPECT_EQ(PolishLimits{}.ollama_probe, 600ms);

  testing::SilentListener silent;
  const store::PolishSettings s{store::PolishMode::Ollama, silent.url(), "llama3.2:3b", "", "", ""};
  const auto limit = 1500ms;

  ::testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  const std::string out = polish_text("um so i think", s, PolishLimits{.model_call = limit});
  const auto waited = std::chrono::steady_clock::now() - start;
  const std::string diagnostics = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(out, "So I think.");
  EXPECT_EQ(diagnostics, "[polish] ollama failed (error sending request for url (" + silent.url() +
                             "/api/generate)); using heuristic\n");
  EXPECT_GE(waited, limit - 100ms);
  EXPECT_LT(waited, 15s) << "the limit given was not the one waited for";
}

}  // namespace
}  // namespace velto::polish
