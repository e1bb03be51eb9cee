/*
 * Runs polish_text and the two model calls against two loopback HTTP servers, one for the local
 * service and one for the cloud chat-completions service, and checks both sides: the exact
 * requests each server records and the text and standard-error line the caller gets back. The
 * fixture builds settings that point both endpoints at its own servers, and run() captures what a
 * call prints. Explicit modes print exactly one failure line and then use the rule-based text.
 * Auto prints nothing and takes the first source that succeeds. Blank input, Off and Heuristic
 * make no request at all.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "polish/heuristic.h"
#include "polish/model_polish.h"
#include "polish/model_requests.h"
#include "polish/polish_text.h"
#include "support/canned_http_server.h"
#include "support/endless_reply.h"
#include "support/raw_http_server.h"

namespace velto::polish {
namespace {

using store::PolishMode;
using testing::CannedReply;
using testing::LoopbackServer;

// Used as the key in most tests; the cloud request must carry it as a Bearer token, and the
// failure cases check that it never appears in the printed diagnostics.
constexpr const char* kKey = "sk-secret-key-123";

class PolishServices : public ::testing::Test {
 protected:
  // Field order is mode, local endpoint, local model, cloud endpoint, cloud model, key. An empty
  // key leaves the cloud unconfigured: Cloud mode then fails with "no api key" and Auto skips the
  // cloud.
  store::PolishSettings settings(PolishMode mode, std::string key = "") const {
    return {mode, ollama.url(), "llama3.2:3b", cloud.url(), "gpt-4o-mini", std::move(key)};
  }

  // polish_text with what it wrote to the standard error stream.
  std::string run(std::string_view text, const store::PolishSettings& s, std::string& diagnostics) {
    ::testing::internal::CaptureStderr();
    std::string out = polish_text(text, s);
    // Ends the capture begun above, so each run() call yields only what that one call printed.
    diagnostics = ::testing::internal::GetCapturedStderr();
    return out;
  }

  // Fresh per test; requests() lists every request received, so a test can assert which service
  // was contacted and how often.
  LoopbackServer ollama;
  LoopbackServer cloud;
};

TEST_F(PolishServices, OllamaGetsTheExactBodyAndItsAnswerIsCleaned) {
  // The answer is padded with blanks and a newline and wrapped in quotes; the expected "Hello."
  // shows both are stripped before it is returned.
  ollama.reply("POST", "/api/generate", {200, R"({"model":"llama3.2:3b","response":"  \"Hello.\" \n","done":true})"});
  std::string diagnostics;
  EXPECT_EQ(run(" \n hello\t", settings(PolishMode::Ollama, kKey), diagnostics), "Hello.");
  EXPECT_EQ(diagnostics, "");

  const auto seen = ollama.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/api/generate");
  EXPECT_EQ(seen[0].content_type, "application/json");
  // The local service gets no Authorization header even though the settings hold a key.
  EXPECT_FALSE(seen[0].authorization.has_value());
  // Keys come in alphabetical order with temperature 0.2. The prompt is SYSTEM_PROMPT, a blank
  // line, "Text:", the input trimmed from " \n hello\t" to "hello", a blank line and "Cleaned:".
  // The \n here are JSON escapes inside the raw string.
  EXPECT_EQ(seen[0].body, R"({"model":"llama3.2:3b","options":{"temperature":0.2},"prompt":")" +
                              std::string(SYSTEM_PROMPT) + R"(\n\nText:\nhello\n\nCleaned:","stream":false})");
  EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(PolishServices, CloudGetsTheBearerKeyAndTheExactBody) {
  cloud.reply(
      "POST", "/v1/chat/completions",
      {200, R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":"ไทย \"quoted\"."}}]})"});
  std::string diagnostics;
  // Quotes inside the answer are kept; only quotes around the whole answer would be stripped.
  EXPECT_EQ(run("ไทย \"quoted\"", settings(PolishMode::Cloud, kKey), diagnostics), "ไทย \"quoted\".");
  EXPECT_EQ(diagnostics, "");

  const auto seen = cloud.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/v1/chat/completions");
  EXPECT_EQ(seen[0].content_type, "application/json");
  EXPECT_EQ(seen[0].authorization, std::string("Bearer ") + kKey);
  // A system message holding SYSTEM_PROMPT, then a user message with the input. Inner quotes are
  // escaped as \" while non-ASCII text is written as raw UTF-8.
  EXPECT_EQ(seen[0].body, R"({"messages":[{"content":")" + std::string(SYSTEM_PROMPT) +
                              R"(","role":"system"},{"content":"ไทย \"quoted\"","role":"user"}],)"
                              R"("model":"gpt-4o-mini","temperature":0.2})");
  EXPECT_TRUE(ollama.requests().empty());
}

// Every failure ends in the line "[polish] <mode> failed (<error>); using heuristic" and the
// result "Hello there." that the rules make from "um hello there".
TEST_F(PolishServices, ExplicitModeFailurePrintsOneLineAndUsesTheRules) {
  struct Case {
    PolishMode mode;
    std::string key;
    CannedReply reply;  // status 0: no reply configured
    std::string error;  // {url} stands for the request address
  };
  // A body of "null" or "42", an empty choices list, and content that is only a pair of quotes all
  // count as "empty response"; in the last case nothing is left once the quotes are stripped. A
  // key holding CR LF is refused before any request is sent.
  const std::vector<Case> cases{
      {PolishMode::Cloud, "", {0, ""}, "no api key"},
      {PolishMode::Cloud, "sk-line\r\nX-Injected: 1", {0, ""}, "builder error"},  // refused before sending
      {PolishMode::Cloud,
       kKey,
       {401, R"({"error":"bad key"})"},
       "HTTP status client error (401 Unauthorized) for url ({url})"},
      {PolishMode::Cloud, kKey, {200, R"({"choices":[]})"}, "empty response"},
      {PolishMode::Cloud, kKey, {200, "null"}, "empty response"},
      {PolishMode::Cloud, kKey, {200, "42"}, "empty response"},
      {PolishMode::Cloud, kKey, {200, R"({"choices":[{"message":{"content":"\"\""}}]})"}, "empty response"},
      {PolishMode::Cloud, kKey, {200, "<html>oops</html>", "text/html"}, "error decoding response body"},
      {PolishMode::Ollama, "", {500, "boom"}, "HTTP status server error (500 Internal Server Error) for url ({url})"},
      {PolishMode::Ollama, "", {200, R"({"response":null})"}, "empty response"},
      {PolishMode::Ollama, "", {200, R"({"response":"   "})"}, "empty response"},
      {PolishMode::Ollama, "", {200, R"({"response":"cut)"}, "error decoding response body"},
  };
  for (const Case& c : cases) {
    const bool is_cloud = c.mode == PolishMode::Cloud;
    LoopbackServer& server = is_cloud ? cloud : ollama;
    const std::string path = is_cloud ? "/v1/chat/completions" : "/api/generate";
    // The fixture servers are shared across cases, so each case measures its own request by the
    // growth of this count.
    const size_t before = server.requests().size();
    // Status 0 cases configure nothing because they fail before sending, which the count check at
    // the end confirms.
    if (c.reply.status != 0) server.reply("POST", path, c.reply);

    std::string error = c.error;
    // {url} becomes the server's base URL followed by the request path.
    if (auto at = error.find("{url}"); at != std::string::npos) error.replace(at, 5, server.url() + path);
    std::string diagnostics;
    EXPECT_EQ(run("um hello there", settings(c.mode, c.key), diagnostics), "Hello there.") << error;
    EXPECT_EQ(diagnostics, std::string("[polish] ") + (is_cloud ? "cloud" : "ollama") + " failed (" + error +
                               "); using heuristic\n");
    // The key must not leak into the line, including the one that holds CR LF.
    if (!c.key.empty()) {
      EXPECT_EQ(diagnostics.find(c.key), std::string::npos);
    }
    EXPECT_EQ(server.requests().size(), before + (c.reply.status != 0 ? 1 : 0)) << error;
  }
}

TEST_F(PolishServices, AServersReasonPhraseReachesTheLineWithoutItsControls) {
  testing::RawServer hostile(
      testing::RawServer::reply(testing::http_reply("HTTP/1.1 503 Busy \x1b]0;owned\x1b\\\x1b[2J\x1b[31mnow", "{}")));
  for (PolishMode mode : {PolishMode::Ollama, PolishMode::Cloud}) {
    auto s = settings(mode, kKey);
    // Both endpoints point at the raw server, so each mode in the loop reaches it.
    s.ollama_endpoint = hostile.base();
    s.cloud_endpoint = hostile.base();
    const std::string path = mode == PolishMode::Cloud ? "/v1/chat/completions" : "/api/generate";
    std::string diagnostics;
    EXPECT_EQ(run("um hello there", s, diagnostics), "Hello there.");
    EXPECT_EQ(diagnostics, std::string("[polish] ") + (mode == PolishMode::Cloud ? "cloud" : "ollama") +
                               " failed (HTTP status server error (503 Busy ]0;owned\\[2J[31mnow) for url (" +
                               hostile.base() + path + ")); using heuristic\n");
  }
}

TEST_F(PolishServices, ExplicitOllamaWithNothingListening) {
  auto s = settings(PolishMode::Ollama);
  // A connection that is refused reports "error sending request for url (...)" with the full
  // generate address.
  s.ollama_endpoint = testing::closed_port_url();
  std::string diagnostics;
  EXPECT_EQ(run("so i think", s, diagnostics), "So I think.");
  EXPECT_EQ(diagnostics, "[polish] ollama failed (error sending request for url (" + s.ollama_endpoint +
                             "/api/generate)); using heuristic\n");
}

// Auto tries the cloud first, but only when a key is set. It then probes GET /api/tags and calls
// generate only after a 200 or 204. A 404, 301 or 503 probe stops there and the rules answer. No
// case prints anything, and "both fail" reaches the rules after two failures.
TEST_F(PolishServices, AutoChainIsSilentAndFirstSuccessWins) {
  struct Case {
    std::string name;
    std::string key;
    int cloud_status;
    int probe_status;  // 0: no answer configured, so 404
    std::string generate_answer;
    std::string expected;
    std::vector<std::string> ollama_calls;  // "GET /api/tags", "POST /api/generate"
    size_t cloud_calls;
  };
  const std::string answer_hi = R"({"response":"Ollama text."})";
  const std::vector<Case> cases{
      {"cloud wins", kKey, 200, 200, answer_hi, "Cloud text.", {}, 1},
      {"cloud fails, ollama answers",
       kKey,
       500,
       200,
       answer_hi,
       "Ollama text.",
       {"GET /api/tags", "POST /api/generate"},
       1},
      {"no key, probe 200", "", 200, 200, answer_hi, "Ollama text.", {"GET /api/tags", "POST /api/generate"}, 0},
      {"no key, probe 204", "", 200, 204, answer_hi, "Ollama text.", {"GET /api/tags", "POST /api/generate"}, 0},
      {"probe 404", "", 200, 0, answer_hi, "Hello there.", {"GET /api/tags"}, 0},
      {"probe 301", "", 200, 301, answer_hi, "Hello there.", {"GET /api/tags"}, 0},
      {"probe 503", "", 200, 503, answer_hi, "Hello there.", {"GET /api/tags"}, 0},
      {"ollama answers empty",
       "",
       200,
       200,
       R"({"response":""})",
       "Hello there.",
       {"GET /api/tags", "POST /api/generate"},
       0},
      {"both fail", kKey, 401, 200, "not json", "Hello there.", {"GET /api/tags", "POST /api/generate"}, 1},
  };
  for (const Case& c : cases) {
    // New servers per case, so each request list starts empty.
    LoopbackServer ollama_here, cloud_here;
    cloud_here.reply("POST", "/v1/chat/completions",
                     {c.cloud_status, R"({"choices":[{"message":{"content":"Cloud text."}}]})"});
    // With nothing configured the probe gets a 404.
    if (c.probe_status != 0) ollama_here.reply("GET", "/api/tags", {c.probe_status, R"({"models":[]})"});
    ollama_here.reply("POST", "/api/generate", {200, c.generate_answer});

    store::PolishSettings s{PolishMode::Auto, ollama_here.url(), "llama3.2:3b", cloud_here.url(), "gpt-4o-mini", c.key};
    std::string diagnostics;
    EXPECT_EQ(run("um hello there", s, diagnostics), c.expected) << c.name;
    EXPECT_EQ(diagnostics, "") << c.name;
    std::vector<std::string> calls;
    for (const auto& r : ollama_here.requests()) calls.push_back(r.method + " " + r.path);
    EXPECT_EQ(calls, c.ollama_calls) << c.name;
    EXPECT_EQ(cloud_here.requests().size(), c.cloud_calls) << c.name;
  }
}

// Auto stays silent and the wait stays under 5 s, both when the port refuses and when a listener
// accepts but never answers.
TEST_F(PolishServices, AutoFallsToTheRulesWhenOllamaIsAbsentOrSilent) {
  testing::SilentListener silent;
  for (const std::string& endpoint : {testing::closed_port_url(), silent.url()}) {
    auto s = settings(PolishMode::Auto);
    s.ollama_endpoint = endpoint;
    std::string diagnostics;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run("um hello there", s, diagnostics), "Hello there.") << endpoint;
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(diagnostics, "") << endpoint;
    // The probe's own limit, far below the 20 s of a clean-up call.
    EXPECT_LT(waited, std::chrono::seconds(5)) << endpoint;
  }
  // The key is empty, so the cloud is never tried.
  EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(PolishServices, BlankInputContactsNothingInAnyMode) {
  ollama.reply("GET", "/api/tags", {200, "{}"});
  for (PolishMode mode :
       {PolishMode::Auto, PolishMode::Heuristic, PolishMode::Ollama, PolishMode::Cloud, PolishMode::Off}) {
    std::string diagnostics;
    // Blanks, tabs, CR LF and an ideographic space (U+3000) all count as blank. Every mode, Off
    // included, returns "" without a request, even with /api/tags configured.
    EXPECT_EQ(run(" \n\t\u3000 \r\n", settings(mode, kKey), diagnostics), "");
    EXPECT_EQ(diagnostics, "");
  }
  EXPECT_TRUE(ollama.requests().empty());
  EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(PolishServices, OffAndHeuristicStayOffline) {
  std::string diagnostics;
  // Off only trims the ends, keeping the doubled space and commas. Heuristic drops "um", collapses
  // blanks, capitalises and adds a period. The second run overwrites diagnostics, so only its
  // output is checked.
  EXPECT_EQ(run("\n  um  hello,, there \t", settings(PolishMode::Off, kKey), diagnostics), "um  hello,, there");
  EXPECT_EQ(run("\n  um  hello there \t", settings(PolishMode::Heuristic, kKey), diagnostics), "Hello there.");
  EXPECT_EQ(diagnostics, "");
  EXPECT_TRUE(ollama.requests().empty());
  EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(PolishServices, EndpointsAreUsedAsStored) {
  ollama.reply("GET", "//api/tags", {200, "{}"});
  ollama.reply("POST", "//api/generate", {200, R"({"response":"From slash."})"});
  cloud.reply("POST", "//v1/chat/completions", {200, R"({"choices":[{"message":{"content":"Cloud slash."}}]})"});

  auto s = settings(PolishMode::Auto);
  // The trailing slash is kept, so requests go to "//api/tags" and the like, which are the only
  // paths configured.
  s.ollama_endpoint += "/";
  s.cloud_endpoint += "/";
  std::string diagnostics;
  EXPECT_EQ(run("hello", s, diagnostics), "From slash.");
  s.cloud_key = kKey;
  // With a key, Auto takes the cloud answer and makes no local call, so the local server saw
  // exactly one probe and one generate.
  EXPECT_EQ(run("hello", s, diagnostics), "Cloud slash.");
  EXPECT_EQ(diagnostics, "");

  std::vector<std::string> paths;
  for (const auto& r : ollama.requests()) paths.push_back(r.path);
  for (const auto& r : cloud.requests()) paths.push_back(r.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"//api/tags", "//api/generate", "//v1/chat/completions"}));
}

TEST_F(PolishServices, EndlessAnswerIsUndecodableAndTheRulesTakeOver) {
  using testing::EndlessReplyServer;
  // Sends the start of a JSON string and keeps streaming without a Content-Length, so the body
  // never closes.
  EndlessReplyServer endless("{\"response\":\"", EndlessReplyServer::Length::Unannounced);
  auto s = settings(PolishMode::Ollama, kKey);
  s.ollama_endpoint = endless.base();
  s.cloud_endpoint = endless.base();

  // Both calls return a failed result whose error text is the decode error, not a timeout.
  auto ollama_answer = polish_ollama(s, "um hello there");
  ASSERT_FALSE(ollama_answer);
  EXPECT_EQ(ollama_answer.error(), "error decoding response body");
  auto cloud_answer = polish_cloud(s, "um hello there");
  ASSERT_FALSE(cloud_answer);
  EXPECT_EQ(cloud_answer.error(), "error decoding response body");

  std::string diagnostics;
  EXPECT_EQ(run("um hello there", s, diagnostics), "Hello there.");
  EXPECT_NE(diagnostics.find("error decoding response body"), std::string::npos) << diagnostics;
  ASSERT_TRUE(endless.wait_until_answer_ended(std::chrono::seconds(60)));
  EXPECT_TRUE(endless.client_hung_up());
  // The client must have hung up after reading under an eighth of kBodySize, so an oversized
  // answer is abandoned early rather than read in full.
  EXPECT_LT(endless.bytes_sent(), EndlessReplyServer::kBodySize / 8);
}

}  // namespace
}  // namespace velto::polish
