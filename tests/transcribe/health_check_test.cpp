// The service health check against loopback services.
#include "transcribe/health_check.h"

#include <gtest/gtest.h>

#include "support/endless_reply.h"
#include "support/raw_http_server.h"

namespace velto::transcribe {
namespace {

using namespace std::chrono_literals;
using testing::http_reply;
using testing::HttpServer;
using testing::RawConnection;
using testing::RawRequest;
using testing::RawServer;

TEST(HealthCheck, OnlyTwoHundredsAreHealthy) {
  HttpServer server;
  server.server().Get(R"(/s(\d+)/health)", [](const httplib::Request& req, httplib::Response& res) {
    // The status comes from the number in the path, so /s404/health answers 404; 204 is sent
    // without a body because that status carries none.
    res.status = std::stoi(req.matches[1]);
    if (res.status != 204) res.set_content("{\"status\":\"whatever\"}", "application/json");
  });
  server.start();
  // 200 to 299 give "ok" and every other status gives its standard reason phrase; 599, which has
  // no standard phrase, gives a placeholder.
  const std::vector<std::pair<int, std::string>> cases = {
      {200, "ok"},
      {204, "ok"},
      {299, "ok"},
      {302, "server returned 302 Found"},
      {401, "server returned 401 Unauthorized"},
      {404, "server returned 404 Not Found"},
      {500, "server returned 500 Internal Server Error"},
      {503, "server returned 503 Service Unavailable"},
      {599, "server returned 599 <unknown status code>"},
  };
  for (const auto& [status, want] : cases) {
    auto r = health_check_remote(server.base() + "/s" + std::to_string(status), "");
    // Compares the success value or the error text, whichever the result holds, with the one
    // expected string.
    EXPECT_EQ(r ? *r : r.error(), want) << status;
  }
}

TEST(HealthCheck, ServersOwnPhraseIsNotUsed) {
  // The server's own phrase is nonstandard, but the error still uses the standard phrase for 404.
  RawServer server(RawServer::reply(http_reply("HTTP/1.1 404 Nothing To See", "")));
  auto r = health_check_remote(server.base(), "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "server returned 404 Not Found");
}

TEST(HealthCheck, AddressAndKey) {
  RawServer server(RawServer::reply(http_reply("HTTP/1.1 200 OK", "")));
  // Trailing slashes on the base address collapse into a single /health path, and a nonempty key
  // adds a Bearer Authorization header.
  for (const char* suffix : {"", "/", "///"}) ASSERT_TRUE(health_check_remote(server.base() + suffix, "sk-9"));
  ASSERT_TRUE(health_check_remote(server.base() + "/api/", ""));
  const auto reqs = server.requests();
  // Three requests come from the suffix loop and one from the /api/ address.
  ASSERT_EQ(reqs.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(reqs[i].request_line, "GET /health HTTP/1.1");
    EXPECT_EQ(reqs[i].header_names(), (std::vector<std::string>{"Host", "Accept", "Authorization"}));
    EXPECT_EQ(reqs[i].header("Authorization"), "Bearer sk-9");
    EXPECT_EQ(reqs[i].body, "");
  }
  EXPECT_EQ(reqs[3].request_line, "GET /api/health HTTP/1.1");
  EXPECT_EQ(reqs[3].header_names(), (std::vector<std::string>{"Host", "Accept"}));
}

TEST(HealthCheck, RequestFailures) {
  auto empty = health_check_remote("", "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "request: builder error");

  // A key with a line break would add a header line of its own, so it is refused while the request
  // is built, like the empty address.
  auto bad_key = health_check_remote("http://127.0.0.1:1", "k\nX: y");
  ASSERT_FALSE(bad_key);
  EXPECT_EQ(bad_key.error(), "request: builder error");

  // A port with no listener refuses the connection; the error names the full /health address.
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing::unused_port());
  auto refused = health_check_remote(closed + "/", "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "request: error sending request for url (" + closed + "/health)");
}

// The settings' check waits 5 s for a silent server; the road is the same at a shorter limit.
TEST(HealthCheck, GivesUpAfterItsLimit) {
  EXPECT_EQ(kHealthCheckLimit, 5s);
  RawServer server([](RawConnection& c, const RawRequest&) { c.stall(); });
  const auto limit = 1000ms;
  const auto start = std::chrono::steady_clock::now();
  // A 1 s limit is passed instead of the default 5 s, and the 4.5 s upper bound tells the two
  // apart.
  auto r = health_check_remote(server.base(), "", limit);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "request: error sending request for url (" + server.base() + "/health)");
  EXPECT_GE(took, limit - 100ms);
  EXPECT_LT(took, 4500ms) << "the limit given was not the one waited for";
}

TEST(HealthCheck, BodyIsNeverWaitedFor) {
  RawServer server([](RawConnection& c, const RawRequest&) {
    // The headers announce 1000 body bytes that never arrive; the status line alone decides the
    // result.
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
    c.stall();
  });
  auto r = health_check_remote(server.base(), "");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "ok");
}

TEST(HealthCheck, EndlessBodyIsNotRead) {
  using testing::EndlessReplyServer;
  EndlessReplyServer server("{", EndlessReplyServer::Length::Unannounced);
  auto r = health_check_remote(server.base(), "");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "ok");
  ASSERT_TRUE(server.wait_until_answer_ended(std::chrono::seconds(60)));
  // Having sent far less than an eighth of the body shows the check hung up instead of draining
  // it.
  EXPECT_LT(server.bytes_sent(), EndlessReplyServer::kBodySize / 8);
}

}  // namespace
}  // namespace velto::transcribe
