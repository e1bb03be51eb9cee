// The HTTP layer against loopback peers: what goes on the wire, the fixed failure texts, and the
// head-then-body split under the whole-request and idle limits.
#include "platform/http/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "base/utf8.h"
#include "support/endless_reply.h"
#include "support/raw_http_server.h"
#include "support/temp_folder.h"

namespace velto::platform::http {
namespace {

using namespace std::chrono_literals;
using testing::http_reply;
using testing::HttpServer;
using testing::RawConnection;
using testing::RawRequest;
using testing::RawServer;

Result<std::unique_ptr<Response>> get(const std::string& url, std::chrono::milliseconds timeout = 5s) {
  Request r;
  r.url = url;
  r.timeout = timeout;
  return send(std::move(r));
}

TEST(HttpClient, SendsHeadersInOrderWithNoAgentNoExpectAndTheDefaultAccept) {
  RawServer server(RawServer::reply(http_reply("HTTP/1.1 200 OK", "{}")));
  Request r{.method = "POST", .url = server.base() + "/v1/x"};
  r.headers = {{"Zeta", "1"}, {"Authorization", "Bearer k"}, {"X-Velto-User", "สมชาย é"}, {"Alpha", "a\tb"}};
  r.body = std::string(2 << 20, 'x');  // large enough for libcurl to ask for 100-continue by default
  r.body_content_type = "application/json";
  r.timeout = 5s;
  auto res = send(std::move(r));
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ((*res)->status(), 200);
  EXPECT_EQ(*(*res)->text(), "{}");

  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const RawRequest& q = reqs[0];
  EXPECT_EQ(q.request_line, "POST /v1/x HTTP/1.1");
  EXPECT_EQ(q.header_names(), (std::vector<std::string>{"Host", "Accept", "Zeta", "Authorization", "X-Velto-User",
                                                        "Alpha", "Content-Type", "Content-Length"}));
  EXPECT_EQ(q.header("Accept"), "*/*");
  EXPECT_EQ(q.header("X-Velto-User"), "สมชาย é");
  EXPECT_EQ(q.header("Alpha"), "a\tb");
  EXPECT_EQ(q.header("Content-Type"), "application/json");
  EXPECT_EQ(q.body.size(), size_t{2 << 20});
}

TEST(HttpClient, PlainBodyWithoutTypeCarriesNoContentType) {
  RawServer server(RawServer::reply(http_reply("HTTP/1.1 200 OK", "")));
  Request r{.method = "POST", .url = server.base() + "/p", .body = std::string("raw")};
  ASSERT_TRUE(send(std::move(r)));
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_FALSE(reqs[0].header("Content-Type"));
  EXPECT_EQ(reqs[0].body, "raw");
}

TEST(HttpClient, MultipartFormKeepsPartOrderNamesAndTypes) {
  RawServer server(RawServer::reply(http_reply("HTTP/1.1 200 OK", "")));
  Request r{.method = "POST", .url = server.base() + "/f"};
  const std::string binary("\0\x01\xff\r\n--", 7);
  r.form = std::vector<FormPart>{
      {.name = "file", .data = binary, .file_name = "audio.wav", .content_type = "audio/wav"},
      {.name = "model", .data = ""},
      {.name = "language", .data = "th"}};
  ASSERT_TRUE(send(std::move(r)));
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("Content-Type")->rfind("multipart/form-data; boundary=", 0), 0u);
  EXPECT_FALSE(reqs[0].header("Expect"));
  const auto parts = testing::parse_multipart(reqs[0]);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].name, "file");
  EXPECT_EQ(parts[0].filename, "audio.wav");
  EXPECT_EQ(parts[0].content_type, "audio/wav");
  EXPECT_EQ(parts[0].data, binary);
  for (size_t i : {1u, 2u}) {
    EXPECT_FALSE(parts[i].filename);
    EXPECT_FALSE(parts[i].content_type) << parts[i].name;
  }
  EXPECT_EQ(parts[1].name, "model");
  EXPECT_EQ(parts[1].data, "");
  EXPECT_EQ(parts[2].data, "th");
}

TEST(HttpClient, RequestsThatCannotBeBuiltFailBeforeAnythingIsSent) {
  RawServer server(RawServer::reply(http_reply("HTTP/1.1 200 OK", "")));
  const std::string base = server.base();
  struct Case {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"/health", {}},
      {"not a url", {}},
      {"127.0.0.1/x", {}},
      {"ftp://127.0.0.1/x", {}},
      {"http://", {}},
      {std::string("http://127.0.0.1/\0x", 19), {}},
      {base + "/h", {{"X-Velto-User", "line\nbreak"}}},
      {base + "/h", {{"X-Velto-User", "carriage\rreturn"}}},
      {base + "/h", {{"X-Velto-User", "bell\x07"}}},
      {base + "/h", {{"X-Velto-User", "del\x7f"}}},
      {base + "/h", {{"X-Velto-User", std::string("nul\0", 4)}}},
      {base + "/h", {{"Bad Name", "v"}}},
      {base + "/h", {{"", "v"}}},
  };
  for (const auto& c : cases) {
    Request r{.url = c.url, .headers = c.headers};
    auto res = send(std::move(r));
    ASSERT_FALSE(res) << c.url;
    EXPECT_EQ(res.error(), "builder error") << c.url;
  }
  EXPECT_EQ(server.connections(), 0u);
}

TEST(HttpClient, FailuresToSendNameTheAddress) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing::unused_port()) + "/health";
  auto refused = get(closed);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "error sending request for url (" + closed + ")");

  // Credentials in an address never reach an error text.
  const std::string with_secret = "http://user:secret@127.0.0.1:" + closed.substr(closed.rfind(':') + 1);
  auto hidden = get(with_secret);
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error(), "error sending request for url (" + closed + ")");
  RawServer refusing(RawServer::reply(http_reply("HTTP/1.1 401 Unauthorized", "")));
  auto refused_status = get("http://user:secret@" + refusing.base().substr(7) + "/a");
  ASSERT_TRUE(refused_status) << refused_status.error();
  EXPECT_EQ((*refused_status)->error_for_status().error(),
            "HTTP status client error (401 Unauthorized) for url (" + refusing.base() + "/a)");
  ASSERT_EQ(refusing.requests().size(), 1u);
  EXPECT_TRUE(refusing.requests()[0].header("Authorization"));  // still sent, as Basic

  RawServer silent([](RawConnection& c, const RawRequest&) { c.stall(); });
  const auto start = std::chrono::steady_clock::now();
  auto timed_out = get(silent.base() + "/slow", 400ms);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(), "error sending request for url (" + silent.base() + "/slow)");
  EXPECT_GE(took, 350ms);
  EXPECT_LT(took, 3s);
}

// A caller that stands in for an unreachable server reads the kind: every way of getting no
// answer is NoAnswer under the one text, and any answer, an error status too, is a reply.
TEST(HttpClient, AttemptsTellNoAnswerFromTheServersWord) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing::unused_port());
  RawServer silent([](RawConnection& c, const RawRequest&) { c.stall(); });
  RawServer hangs_up([](RawConnection&, const RawRequest&) {});  // closes without a byte
  RawServer failing(RawServer::reply(http_reply("HTTP/1.1 500 Internal Server Error", "")));
  RawServer missing(RawServer::reply(http_reply("HTTP/1.1 404 Not Found", "")));
  HttpServer plain;  // speaks HTTP where TLS is expected
  plain.server().Get(
      "/ftp", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("ftp://127.0.0.1/x", 302); });
  plain.start();
  const std::string tls_to_plain = "https://127.0.0.1:" + std::to_string(plain.port());

  struct Case {
    const char* name;
    std::string url;
    bool follow_redirects;
    std::optional<SendFailure> failure;  // none: a reply
    std::string text;
  };
  const Case cases[] = {
      {"refused", closed + "/a", false, SendFailure::NoAnswer, "error sending request for url (" + closed + "/a)"},
      {"time limit", silent.base() + "/a", false, SendFailure::NoAnswer,
       "error sending request for url (" + silent.base() + "/a)"},
      {"cut before a reply", hangs_up.base() + "/a", false, SendFailure::NoAnswer,
       "error sending request for url (" + hangs_up.base() + "/a)"},
      {"TLS failure", tls_to_plain + "/a", false, SendFailure::NoAnswer,
       "error sending request for url (" + tls_to_plain + "/a)"},
      {"not absolute", "127.0.0.1/a", false, SendFailure::Builder, "builder error"},
      {"redirect to ftp", plain.base() + "/ftp", true, SendFailure::Redirect,
       "error following redirect for url (" + plain.base() + "/ftp)"},
      {"500", failing.base() + "/a", false, std::nullopt, ""},
      {"404", missing.base() + "/a", false, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SendAttempt a = send_attempt(Request{.url = c.url, .timeout = 400ms, .follow_redirects = c.follow_redirects});
    if (!c.failure) {
      ASSERT_TRUE(a) << a.error;
      EXPECT_FALSE(a.response->error_for_status());
      continue;
    }
    ASSERT_FALSE(a);
    EXPECT_EQ(a.failure, *c.failure);
    EXPECT_EQ(a.error, c.text);
    // send() gives the same text.
    auto sent = send(Request{.url = c.url, .timeout = 400ms, .follow_redirects = c.follow_redirects});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), c.text);
  }
}

TEST(HttpClient, RefusedStatusesUseTheServersPhraseOnlyWhenItDiffers) {
  struct Case {
    std::string status_line;
    std::string expected;  // empty: no error
  };
  const std::vector<Case> cases = {
      {"HTTP/1.1 200 OK", ""},
      {"HTTP/1.1 302 Found", ""},
      {"HTTP/1.1 399 Odd", ""},
      {"HTTP/1.1 404 Not Found", "HTTP status client error (404 Not Found)"},
      {"HTTP/1.1 404 Nothing Here", "HTTP status client error (404 Nothing Here)"},
      {"HTTP/1.1 404", "HTTP status client error (404 Not Found)"},
      {"HTTP/1.1 401 Unauthorized", "HTTP status client error (401 Unauthorized)"},
      {"HTTP/1.1 503 Service Unavailable", "HTTP status server error (503 Service Unavailable)"},
      {"HTTP/1.1 599 ", "HTTP status server error (599 <unknown status code>)"},
      {"HTTP/1.1 499 Client Closed", "HTTP status client error (499 Client Closed)"},
      {"HTTP/1.1 600 Beyond", ""},
      // The server's bytes become text: what is not UTF-8 is U+FFFD, one per ill-formed run.
      {"HTTP/1.1 500 Bad\xFF\xFEThing", "HTTP status server error (500 Bad\uFFFD\uFFFDThing)"},
      {"HTTP/1.1 404 Caf\xC3", "HTTP status client error (404 Caf\uFFFD)"},
      {"HTTP/1.1 418 \xE0\xB8\x97\xE0\xB8", "HTTP status client error (418 \u0E17\uFFFD)"},
  };
  for (const auto& c : cases) {
    RawServer server(RawServer::reply(http_reply(c.status_line, "body")));
    auto res = get(server.base() + "/s?q=1");
    ASSERT_TRUE(res) << c.status_line << ": " << res.error();
    auto s = (*res)->error_for_status();
    EXPECT_TRUE(is_valid_utf8((*res)->reason())) << c.status_line;
    if (c.expected.empty()) {
      EXPECT_TRUE(s) << c.status_line;
    } else {
      ASSERT_FALSE(s) << c.status_line;
      EXPECT_EQ(s.error(), c.expected + " for url (" + server.base() + "/s?q=1)");
    }
  }
}

TEST(HttpClient, StatusDescriptionAndStandardPhrases) {
  EXPECT_EQ(status_error_description(404, "", "http://h/x"),
            "HTTP status client error (404 Not Found) for url (http://h/x)");
  EXPECT_EQ(status_error_description(404, "Not Found", "u"), "HTTP status client error (404 Not Found) for url (u)");
  EXPECT_EQ(status_error_description(500, "Oops", "u"), "HTTP status server error (500 Oops) for url (u)");
  EXPECT_EQ(status_error_description(450, "", "u"), "HTTP status client error (450 <unknown status code>) for url (u)");
  EXPECT_EQ(status_error_description(500, "\xC0", "http://h/\xFF"),
            "HTTP status server error (500 \uFFFD) for url (http://h/\uFFFD)");
  EXPECT_EQ(standard_reason_phrase(204), "No Content");
  EXPECT_EQ(standard_reason_phrase(599), "");
}

TEST(HttpClient, HeadArrivesBeforeTheBodyAndTheBodyStreamsInChunks) {
  std::atomic<bool> head_seen{false};
  RawServer server([&](RawConnection& c, const RawRequest&) {
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello");
    for (int i = 0; i < 800 && !head_seen; ++i) c.wait(10ms);  // the rest only once the head was taken
    c.write("world");
  });
  const auto start = std::chrono::steady_clock::now();
  auto res = get(server.base() + "/b", 20s);
  head_seen = true;
  ASSERT_TRUE(res) << res.error();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);  // did not sit out the server's 8 s
  EXPECT_EQ((*res)->content_length(), 10u);
  std::string body;
  int pieces = 0;
  while (true) {
    auto c = (*res)->chunk();
    ASSERT_TRUE(c) << c.error();
    if (!*c) break;
    body += **c;
    ++pieces;
  }
  EXPECT_EQ(body, "helloworld");
  EXPECT_GE(pieces, 2);
}

TEST(HttpClient, BodyFailuresReadAsDecodeErrorsAfterTheBytesThatArrived) {
  // Cut after 4 of 10 bytes: the pieces name it, the whole body reads as undecodable.
  RawServer cut(
      [](RawConnection& c, const RawRequest&) { c.write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd"); });
  auto res = get(cut.base() + "/c");
  ASSERT_TRUE(res) << res.error();
  std::string got;
  Result<std::optional<std::string>> c = std::optional<std::string>();
  while ((c = (*res)->chunk()) && *c) got += **c;
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "the connection closed after 4 of 10 bytes");
  EXPECT_EQ(got, "abcd");
  auto whole = get(cut.base() + "/c");
  ASSERT_TRUE(whole) << whole.error();
  auto cut_text = (*whole)->text();
  ASSERT_FALSE(cut_text);
  EXPECT_EQ(cut_text.error(), "error decoding response body");

  // The whole-request limit covers the body too.
  RawServer slow([](RawConnection& c, const RawRequest&) {
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab");
    c.stall();
  });
  auto partial = get(slow.base() + "/s", 500ms);
  ASSERT_TRUE(partial) << partial.error();
  auto text = (*partial)->text();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "error decoding response body");
}

TEST(HttpClient, IdleLimitCountsSilenceNotTotalTime) {
  RawServer trickle([](RawConnection& c, const RawRequest&) {
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n");
    for (int i = 0; i < 12; ++i) {
      c.wait(150ms);
      c.write("x");
    }
  });
  Request r{.url = trickle.base() + "/t"};
  r.idle_timeout = 800ms;  // shorter than the whole transfer, longer than any gap
  auto res = send(std::move(r));
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(*(*res)->text(), "xxxxxxxxxxxx");

  RawServer stalled([](RawConnection& c, const RawRequest&) {
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\nxx");
    c.stall();
  });
  Request s{.url = stalled.base() + "/t"};
  s.idle_timeout = 300ms;
  auto res2 = send(std::move(s));
  ASSERT_TRUE(res2) << res2.error();
  const auto start = std::chrono::steady_clock::now();
  auto text = (*res2)->text();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "error decoding response body");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

  RawServer mute([](RawConnection& c, const RawRequest&) { c.stall(); });
  Request m{.url = mute.base() + "/m"};
  m.idle_timeout = 300ms;
  auto res3 = send(std::move(m));
  ASSERT_FALSE(res3);
  EXPECT_EQ(res3.error(), "error sending request for url (" + mute.base() + "/m)");
}

TEST(HttpClient, ChunkedBodyHasNoLength) {
  HttpServer server;
  server.server().Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
      if (offset >= 3000) {
        sink.done();
        return true;
      }
      const std::string piece(1000, static_cast<char>('a' + offset / 1000));
      sink.write(piece.data(), piece.size());
      return true;
    });
  });
  server.start();
  auto res = get(server.base() + "/chunked");
  ASSERT_TRUE(res) << res.error();
  EXPECT_FALSE((*res)->content_length());
  auto body = (*res)->text();
  ASSERT_TRUE(body) << body.error();
  EXPECT_EQ(*body, std::string(1000, 'a') + std::string(1000, 'b') + std::string(1000, 'c'));
}

TEST(HttpClient, LargeBodyComesInBoundedPieces) {
  const std::string content(8 << 20, 'z');
  HttpServer server;
  server.server().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(content, "application/octet-stream");
  });
  server.start();
  auto res = get(server.base() + "/big");
  ASSERT_TRUE(res) << res.error();
  size_t total = 0, largest = 0;
  while (true) {
    auto c = (*res)->chunk();
    ASSERT_TRUE(c) << c.error();
    if (!*c) break;
    total += (*c)->size();
    largest = std::max(largest, (*c)->size());
  }
  EXPECT_EQ(total, content.size());
  EXPECT_LE(largest, size_t{256 << 10});  // the reader is never handed the whole body at once
}

TEST(HttpClient, RedirectsAreFollowedOnlyWhenAsked) {
  HttpServer server;
  server.server().Get("/from", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/to", 302); });
  server.server().Get("/to",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("there", "text/plain"); });
  server.server().Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 302); });
  server.server().Get(
      "/ftp", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("ftp://127.0.0.1/x", 302); });
  server.start();

  auto plain = get(server.base() + "/from");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ((*plain)->status(), 302);

  Request r{.url = server.base() + "/from", .follow_redirects = true};
  auto followed = send(std::move(r));
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ((*followed)->status(), 200);
  EXPECT_EQ((*followed)->url(), server.base() + "/to");
  EXPECT_EQ(*(*followed)->text(), "there");

  for (const char* path : {"/loop", "/ftp"}) {
    Request l{.url = server.base() + path, .follow_redirects = true};
    auto looped = send(std::move(l));
    ASSERT_FALSE(looped) << path;
    EXPECT_EQ(looped.error(), "error following redirect for url (" + server.base() + path + ")");
  }
}

TEST(HttpClient, ResponseDroppedUnreadEndsTheTransfer) {
  RawServer server([](RawConnection& c, const RawRequest&) {
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n");
    c.stall();
  });
  auto res = get(server.base() + "/big", 0ms);
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ((*res)->content_length(), 100000000u);
  res = Error{"dropped"};  // must return at once, not wait for the body
  SUCCEED();
}

}  // namespace
}  // namespace velto::platform::http

namespace velto::platform::http {
namespace {

TEST(HttpClient, CertificatesAreVerified) {
  testing::TempFolder dir;
  const auto cert = dir.path() / "cert.pem", key = dir.path() / "key.pem";
  const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
                          key.string() + " -out " + cert.string() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "openssl is needed to make a certificate";
  httplib::SSLServer server(cert.c_str(), key.c_str());
  ASSERT_TRUE(server.is_valid());
  server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("secret", "text/plain"); });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread t([&] { server.listen_after_bind(); });
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
  auto res = get(url);
  server.stop();
  t.join();
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error(), "error sending request for url (" + url + ")");
}

TEST(HttpClient, BodyPastTheBoundFailsAndTheClientHangsUpEarly) {
  using testing::EndlessReplyServer;
  for (auto length : {EndlessReplyServer::Length::Announced, EndlessReplyServer::Length::Unannounced}) {
    EndlessReplyServer server("{\"text\":\"", length);
    Request r;
    r.url = server.base() + "/";
    r.timeout = 60s;
    r.max_body_bytes = kServiceReplyLimit;
    auto res = send(std::move(r));
    ASSERT_TRUE(res) << res.error();
    auto body = (*res)->text();
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error(), "error decoding response body");
    res->reset();
    ASSERT_TRUE(server.wait_until_answer_ended(60s));
    EXPECT_TRUE(server.client_hung_up());
    // Past the bound only what the sockets' buffers hold goes out before the hang-up.
    EXPECT_LT(server.bytes_sent(), EndlessReplyServer::kBodySize / 8);
  }
}

TEST(HttpClient, BodyUpToTheBoundIsReadWhole) {
  RawServer server(RawServer::reply(http_reply("HTTP/1.1 200 OK", std::string(1000, 'x'))));
  for (size_t bound : {size_t{1000}, size_t{999}}) {
    Request r;
    r.url = server.base() + "/";
    r.timeout = 5s;
    r.max_body_bytes = bound;
    auto res = send(std::move(r));
    ASSERT_TRUE(res) << res.error();
    auto body = (*res)->text();
    if (bound == 1000) {
      ASSERT_TRUE(body) << body.error();
      EXPECT_EQ(body->size(), 1000u);
    } else {
      ASSERT_FALSE(body);
      EXPECT_EQ(body.error(), "error decoding response body");
    }
  }
}

}  // namespace
}  // namespace velto::platform::http
