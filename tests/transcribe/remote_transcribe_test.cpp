// The WAV form and remote transcription against loopback services that keep what arrives.
#include "transcribe/remote_transcribe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "support/endless_reply.h"
#include "support/raw_http_server.h"
#include "transcribe/wav_encoder.h"

namespace velto::transcribe {
namespace {

using testing::http_reply;
using testing::RawRequest;
using testing::RawServer;

// Assembles a little-endian 32-bit value; the top byte is widened to uint32_t before its 24-bit
// shift so a byte of 0x80 or more cannot overflow a signed int, e.g. bytes 24 7D 00 00 give 32036.
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
// Reads a little-endian signed 16-bit sample, so bytes FF 7F give 32767 and bytes 01 80 give
// 0x8001, which is -32767.
int16_t s16_at(const std::vector<uint8_t>& b, size_t at) { return static_cast<int16_t>(b[at] | (b[at + 1] << 8)); }

// Settings that are enabled, with model "thonburian"; the key defaults to empty, which later tests
// show leaves the Authorization header out.
store::RemoteTranscribe settings_for(const std::string& endpoint, std::string key = "") {
  return {.enabled = true, .endpoint = endpoint, .model = "thonburian", .apiKey = std::move(key)};
}

const std::vector<float> kSecond(16000, 0.25f);

// Each sample is clamped to [-1, 1], multiplied by 32767 and truncated toward zero: 0.5 gives
// 16383.5, so 16383; -1 and -infinity give -32767, never -32768; NaN and 1e-6 (about 0.03) both
// give 0.
TEST(EncodeWav, SamplesAreClampedScaledAndTruncated) {
  const std::vector<float> in = {1.5f,
                                 1.0f,
                                 -1.0f,
                                 -2.0f,
                                 0.5f,
                                 -0.5f,
                                 std::nanf(""),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 0.0f,
                                 1e-6f};
  const std::vector<int16_t> want = {32767, 32767, -32767, -32767, 16383, -16383, 0, 32767, -32767, 0, 0};
  const auto wav = encode_wav(in);
  // The form is a 44-byte header followed by two bytes per sample.
  ASSERT_EQ(wav.size(), 44 + 2 * in.size());
  for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(s16_at(wav, 44 + 2 * i), want[i]) << "sample " << i;
}

TEST(EncodeWav, HeaderOfOneSecond) {
  const auto wav = encode_wav(kSecond);
  // 16000 samples times 2 bytes is 32000, plus the 44-byte header gives 32044.
  ASSERT_EQ(wav.size(), 32044u);
  EXPECT_EQ(std::memcmp(wav.data(), "RIFF", 4), 0);
  // The RIFF size excludes the 8 bytes of "RIFF" and the size field itself, so 32044 - 8 = 32036.
  EXPECT_EQ(u32_at(wav, 4), 32036u);
  EXPECT_EQ(std::memcmp(wav.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(u32_at(wav, 16), 16u);
  EXPECT_EQ(wav[20] | (wav[21] << 8), 1);  // PCM
  EXPECT_EQ(wav[22] | (wav[23] << 8), 1);  // mono
  EXPECT_EQ(u32_at(wav, 24), 16000u);
  // The byte rate is 16000 samples per second times 1 channel times 2 bytes, which is 32000; the
  // block align is 2 and the sample width is 16 bits.
  EXPECT_EQ(u32_at(wav, 28), 32000u);
  EXPECT_EQ(wav[32] | (wav[33] << 8), 2);
  EXPECT_EQ(wav[34] | (wav[35] << 8), 16);
  EXPECT_EQ(std::memcmp(wav.data() + 36, "data", 4), 0);
  EXPECT_EQ(u32_at(wav, 40), 32000u);

  // With no samples only the header remains, so the RIFF size is 44 - 8 = 36 and the data size is
  // 0.
  const auto empty = encode_wav({});
  ASSERT_EQ(empty.size(), 44u);
  EXPECT_EQ(u32_at(empty, 4), 36u);
  EXPECT_EQ(u32_at(empty, 40), 0u);
  // The string form must hold exactly the same bytes as the vector form.
  const auto as_string = encode_wav_string(kSecond);
  EXPECT_EQ(std::string(wav.begin(), wav.end()), as_string);
}

TEST(TranscribeRemote, TooShortRecordingMakesNoRequest) {
  RawServer server(RawServer::reply(http_reply("HTTP/1.1 200 OK", R"({"text":"hi"})")));
  // With 3999 samples, just under a quarter second, the call succeeds with empty text and never
  // opens a connection.
  auto empty = transcribe_remote(settings_for(server.base()), std::vector<float>(3999, 0.1f), "th", "u", "d");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, "");
  EXPECT_EQ(server.connections(), 0u);

  // At 4000 samples the request is sent; a null language and an empty user and device are also
  // accepted.
  auto sent = transcribe_remote(settings_for(server.base()), std::vector<float>(4000, 0.1f), std::nullopt, "", "");
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(*sent, "hi");
  ASSERT_EQ(server.requests().size(), 1u);
  // The file part holds 4000 samples times 2, which is 8000 data bytes, after the 44-byte header.
  EXPECT_EQ(testing::parse_multipart(server.requests()[0])[0].data.size(), 44u + 8000u);
}

TEST(TranscribeRemote, RequestCarriesTheFormAndHeadersInOrder) {
  RawServer server(RawServer::reply(http_reply("HTTP/1.1 200 OK", R"({"text":"ok"})")));
  // The trailing "///" on the endpoint is dropped, and the non-ASCII user name must arrive in its
  // header byte for byte.
  auto r = transcribe_remote(settings_for(server.base() + "///", "sk-1"), kSecond, "th", "สมชาย Müller",
                             "dev-0123456789ab");
  ASSERT_TRUE(r) << r.error();
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const RawRequest& q = reqs[0];
  EXPECT_EQ(q.request_line, "POST /v1/audio/transcriptions HTTP/1.1");
  // The headers come in a fixed order, with the key's Authorization header before the user and
  // device headers.
  EXPECT_EQ(q.header_names(), (std::vector<std::string>{"Host", "Accept", "Authorization", "X-Velto-User",
                                                        "X-Velto-Device", "Content-Length", "Content-Type"}));
  EXPECT_EQ(q.header("Accept"), "*/*");
  EXPECT_EQ(q.header("Authorization"), "Bearer sk-1");
  EXPECT_EQ(q.header("X-Velto-User"), "สมชาย Müller");
  EXPECT_EQ(q.header("X-Velto-Device"), "dev-0123456789ab");

  const auto parts = testing::parse_multipart(q);
  // The file part comes first with a filename and the audio/wav type; model, response_format and
  // language follow in that order as plain parts that have neither a filename nor a content type.
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0].name, "file");
  EXPECT_EQ(parts[0].filename, "audio.wav");
  EXPECT_EQ(parts[0].content_type, "audio/wav");
  EXPECT_EQ(parts[0].data, encode_wav_string(kSecond));
  const std::vector<std::pair<std::string, std::string>> text_parts = {
      {"model", "thonburian"}, {"response_format", "json"}, {"language", "th"}};
  for (size_t i = 0; i < text_parts.size(); ++i) {
    EXPECT_EQ(parts[i + 1].name, text_parts[i].first);
    EXPECT_EQ(parts[i + 1].data, text_parts[i].second);
    EXPECT_FALSE(parts[i + 1].filename);
    EXPECT_FALSE(parts[i + 1].content_type);
  }
}

TEST(TranscribeRemote, EmptyValuesLeaveTheirHeaderAndPartOut) {
  RawServer server(RawServer::reply(http_reply("HTTP/1.1 200 OK", R"({"text":""})")));
  auto s = settings_for(server.base());
  s.model = "";
  // An empty key, user and device drop their headers, and a null language drops the language part;
  // an empty model is still sent, as a "model" part with empty data, which is why three parts
  // remain.
  ASSERT_TRUE(transcribe_remote(s, kSecond, std::nullopt, "", ""));
  const auto q = server.requests().at(0);
  EXPECT_EQ(q.header_names(), (std::vector<std::string>{"Host", "Accept", "Content-Length", "Content-Type"}));
  const auto parts = testing::parse_multipart(q);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[1].name, "model");
  EXPECT_EQ(parts[1].data, "");
  EXPECT_EQ(parts[2].name, "response_format");
}

TEST(TranscribeRemote, EndpointLosesOnlyItsTrailingSlashes) {
  RawServer server(RawServer::reply(http_reply("HTTP/1.1 200 OK", "{}")));
  // Only the trailing slashes go, so "/proxy//" becomes "/proxy" and keeps its path in front of
  // /v1/audio/transcriptions.
  for (const char* suffix : {"", "/", "///", "/proxy", "/proxy//"}) {
    ASSERT_TRUE(transcribe_remote(settings_for(server.base() + suffix), kSecond, std::nullopt, "", ""));
  }
  std::vector<std::string> lines;
  for (const auto& q : server.requests()) lines.push_back(q.request_line);
  const std::string plain = "POST /v1/audio/transcriptions HTTP/1.1";
  const std::string proxied = "POST /proxy/v1/audio/transcriptions HTTP/1.1";
  EXPECT_EQ(lines, (std::vector<std::string>{plain, plain, plain, proxied, proxied}));
}

TEST(TranscribeRemote, RepliesAndTheirResults) {
  struct Case {
    std::string status_line;
    std::string body;
    bool ok;
    std::string want;  // the text, or the error up to the address
  };
  const std::vector<Case> cases = {
      {"HTTP/1.1 200 OK", "{\"text\":\"  hello world\\n\"}", true, "hello world"},
      {"HTTP/1.1 200 OK", "{\"text\":\"\\u3000\\u00a0สวัสดี\\u2029\",\"segments\":[]}", true, "สวัสดี"},
      {"HTTP/1.1 200 OK", R"({"text":5})", true, ""},
      {"HTTP/1.1 200 OK", R"({"other":"x"})", true, ""},
      {"HTTP/1.1 200 OK", R"(["text"])", true, ""},
      {"HTTP/1.1 200 OK", R"("text")", true, ""},
      {"HTTP/1.1 201 Created", R"({"text":"made"})", true, "made"},
      {"HTTP/1.1 302 Found", R"({"text":"moved"})", true, "moved"},
      {"HTTP/1.1 200 OK", "not json", false, "decode: error decoding response body"},
      {"HTTP/1.1 200 OK", R"({"text":"cut)", false, "decode: error decoding response body"},
      {"HTTP/1.1 204 No Content", "", false, "decode: error decoding response body"},
      {"HTTP/1.1 404 Not Found", R"({"text":"x"})", false, "status: HTTP status client error (404 Not Found)"},
      {"HTTP/1.1 404 Nope", "", false, "status: HTTP status client error (404 Nope)"},
      {"HTTP/1.1 500 Internal Server Error", "", false, "status: HTTP status server error (500 Internal Server Error)"},
      {"HTTP/1.1 502 Gate\xFFway", "", false, "status: HTTP status server error (502 Gate\uFFFDway)"},
  };
  for (const auto& c : cases) {
    RawServer server(RawServer::reply(http_reply(c.status_line, c.body)));
    auto r = transcribe_remote(settings_for(server.base()), kSecond, std::nullopt, "", "");
    ASSERT_EQ(r.ok(), c.ok) << c.status_line << " " << c.body << ": " << (r ? *r : r.error());
    if (c.ok) {
      EXPECT_EQ(*r, c.want) << c.body;
    } else if (c.want.rfind("status: ", 0) == 0) {
      EXPECT_EQ(r.error(), c.want + " for url (" + server.base() + "/v1/audio/transcriptions)");
    } else {
      EXPECT_EQ(r.error(), c.want);
    }
  }
}

TEST(TranscribeRemote, RequestFailures) {
  RawServer server(RawServer::reply(http_reply("HTTP/1.1 200 OK", "{}")));
  // A newline in the user name or a CR LF in the key is rejected while the request is being built,
  // so the server sees no connection at all.
  auto broken_name = transcribe_remote(settings_for(server.base()), kSecond, std::nullopt, "two\nlines", "");
  ASSERT_FALSE(broken_name);
  EXPECT_EQ(broken_name.error(), "request: builder error");
  auto broken_key = transcribe_remote(settings_for(server.base(), "k\r\nX-Injected: 1"), kSecond, std::nullopt, "", "");
  ASSERT_FALSE(broken_key);
  EXPECT_EQ(broken_key.error(), "request: builder error");
  EXPECT_EQ(server.connections(), 0u);

  // An empty endpoint, text that is not a URL, and a host without a scheme all fail with the same
  // builder error.
  for (const char* endpoint : {"", "not a url", "api.example.com"}) {
    auto r = transcribe_remote(settings_for(endpoint), kSecond, std::nullopt, "", "");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "request: builder error") << endpoint;
  }

  // Nothing is expected to listen on this port, so the connection is refused and the error names
  // the full URL.
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing::unused_port());
  auto refused = transcribe_remote(settings_for(closed), kSecond, "en", "", "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "request: error sending request for url (" + closed + "/v1/audio/transcriptions)");
}

// Only a service that gave no answer counts as unreachable; the text stays what it was.
TEST(TranscribeRemote, OnlyAServiceWithoutAnswerIsUnreachable) {
  const std::string closed = "http://127.0.0.1:" + std::to_string(testing::unused_port());
  // This handler returns without replying, so the client's connection is cut before any answer
  // arrives.
  RawServer hangs_up([](testing::RawConnection&, const RawRequest&) {});
  RawServer failing(RawServer::reply(http_reply("HTTP/1.1 500 Internal Server Error", "")));
  RawServer garbled(RawServer::reply(http_reply("HTTP/1.1 200 OK", "not json")));
  RawServer fine(RawServer::reply(http_reply("HTTP/1.1 200 OK", R"({"text":"hi"})")));
  struct Case {
    const char* name;
    std::string endpoint;
    std::string user;
    bool unreachable;
    std::string text;  // the error, or the text
  };
  const Case cases[] = {
      {"refused", closed, "", true, "request: error sending request for url (" + closed + "/v1/audio/transcriptions)"},
      {"cut before a reply", hangs_up.base(), "", true,
       "request: error sending request for url (" + hangs_up.base() + "/v1/audio/transcriptions)"},
      {"500", failing.base(), "", false,
       "status: HTTP status server error (500 Internal Server Error) for url (" + failing.base() +
           "/v1/audio/transcriptions)"},
      {"not json", garbled.base(), "", false, "decode: error decoding response body"},
      {"unbuildable", fine.base(), "two\nlines", false, "request: builder error"},
      {"answered", fine.base(), "", false, "hi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The result's unreachable flag is set only for the refused and hung-up cases. Status errors,
    // decode errors and builder errors leave it clear, and the text then carries either the error
    // or the transcription.
    auto r = recognize_remote(settings_for(c.endpoint), kSecond, std::nullopt, c.user, "");
    EXPECT_EQ(r.unreachable, c.unreachable);
    EXPECT_EQ(r.text ? *r.text : r.text.error(), c.text);
  }
}

TEST(TranscribeRemote, EndlessReplyIsAnUndecodableReply) {
  using testing::EndlessReplyServer;
  // The body opens a JSON string that never ends and is sent without a length, so the client
  // cannot find the end of the reply.
  EndlessReplyServer server("{\"text\":\"", EndlessReplyServer::Length::Unannounced);
  auto r = transcribe_remote(settings_for(server.base()), kSecond, std::nullopt, "", "");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "decode: error decoding response body");
  // Waits up to 60 seconds for the server to see its answer end, then checks that it was the
  // client that hung up and that fewer than an eighth of kBodySize bytes went out.
  ASSERT_TRUE(server.wait_until_answer_ended(std::chrono::seconds(60)));
  EXPECT_TRUE(server.client_hung_up());
  EXPECT_LT(server.bytes_sent(), EndlessReplyServer::kBodySize / 8);
}

}  // namespace
}  // namespace velto::transcribe
