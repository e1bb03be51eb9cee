// HTTP client layer: one client per call, a whole-request time limit, no retries, TLS with the
// system's roots. Failures are the fixed description texts that reach the user inside the
// engine's error texts ("builder error", "error sending request for url (...)", ...).
//
//   http::Request req{.method = "POST", .url = base + "/v1/audio/transcriptions"};
//   req.timeout = std::chrono::seconds(120);
//   auto res = http::send(std::move(req));          // fails: builder error / error sending request ...
//   if (!res) return err("request: " + res.error());
//   if (auto s = (*res)->error_for_status(); !s) return err("status: " + s.error());
//   auto body = (*res)->text();                      // fails: error decoding response body
//
// Thread-safety: send() may be called from any thread; a Response belongs to one thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace velto::platform::http {

struct FormPart {
  std::string name;
  std::string data;
  // Set for a file part; a text part has neither file name nor content type.
  std::optional<std::string> file_name;
  std::optional<std::string> content_type;
};

struct Request {
  std::string method = "GET";
  std::string url;
  // Sent in this order, values as their bytes. A value with a control character other than
  // tab fails the call as "builder error" before anything is sent.
  std::vector<std::pair<std::string, std::string>> headers;
  // At most one of body and form.
  std::optional<std::string> body;
  std::string body_content_type;  // e.g. "application/json"; none when empty
  std::optional<std::vector<FormPart>> form;
  // Whole request, from connecting to the last byte of the body. Zero: no limit.
  std::chrono::milliseconds timeout{0};
  bool follow_redirects = false;
  // Abandon a transfer when no byte arrives for this long. Zero: never.
  std::chrono::milliseconds idle_timeout{0};
  // Stop reading a body that grows past this many bytes: the reply then fails as undecodable
  // and the connection is dropped. Zero: no bound (streamed downloads).
  size_t max_body_bytes = 0;
};

// The bound for the replies of the recognition and clean-up services: far above any real answer,
// far below what would hurt the program if a service sent without end.
inline constexpr size_t kServiceReplyLimit = size_t{4} << 20;

// A reply whose head has arrived; the body is read on demand.
class Response {
 public:
  virtual ~Response() = default;
  virtual uint16_t status() const = 0;
  // The server's own reason phrase as UTF-8 (ill-formed bytes are U+FFFD), empty when it sent none.
  virtual const std::string& reason() const = 0;
  // The final address (after redirects).
  virtual const std::string& url() const = 0;
  // The body's length when the server gave one.
  virtual std::optional<uint64_t> content_length() const = 0;
  // Fails for statuses 400-599: "HTTP status client error (404 Not Found) for url (...)".
  virtual Result<void> error_for_status() const = 0;
  // The whole body. Fails with "error decoding response body", also past max_body_bytes.
  virtual Result<std::string> text() = 0;
  // The next piece of the body, or none at its end. Fails with what ended the body and the
  // bytes that came before: "the connection closed after 400 of 1000 bytes" (or "after 400
  // bytes" without an announced length), "the connection was reset after ...", "a malformed
  // chunk after ...", "no data for 60 s after ...", "the time limit of 120 s ran out after ...",
  // "the body is longer than N bytes".
  virtual Result<std::optional<std::string>> chunk() = 0;
};

// Why a request got no reply head. The description texts stay the same for every cause within
// a kind; callers that act on the cause read the kind, never the text.
enum class SendFailure : uint8_t {
  // "builder error": the request could not be built, so nothing was sent.
  Builder,
  // "error sending request for url (...)": the server gave no answer: refused, name not
  // resolved, TLS failure, time limit, connection cut before a reply head.
  NoAnswer,
  // "error following redirect for url (...)": the server answered with a redirect that cannot be
  // followed.
  Redirect,
  // "the request was stopped: the program is quitting": stop_all_transfers came first.
  Stopped,
};

// The outcome of send_attempt(): the reply, or the kind and description of the failure.
struct SendAttempt {
  std::unique_ptr<Response> response;          // none on failure
  SendFailure failure = SendFailure::Builder;  // read only on failure
  std::string error;                           // the description, on failure
  explicit operator bool() const { return response != nullptr; }
};

// Ends every transfer of the process within a second, and every later one at its start, for the
// quit: a request fails as Stopped, a body's chunk() with "the program is quitting after N bytes".
void stop_all_transfers();

// Sends the request and waits for the reply's head.
SendAttempt send_attempt(Request request);
// The same, with the failure as its description alone.
Result<std::unique_ptr<Response>> send(Request request);

// "HTTP status client error (404 Not Found) for url (...)" and the server-error form.
// The server's phrase is used when it differs from the standard one; a code without a standard
// phrase reads "<unknown status code>".
std::string status_error_description(uint16_t status, std::string_view server_reason, std::string_view url);
// The standard reason phrase, or empty for a code that has none.
std::string_view standard_reason_phrase(uint16_t status);

}  // namespace velto::platform::http
