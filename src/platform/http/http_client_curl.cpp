// The HTTP layer over libcurl. Each call owns one easy handle inside its own multi handle,
// driven on the calling thread: send() runs the transfer until the reply's head is in, and
// text()/chunk() run the same transfer on, under the same whole-request limit.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/utf8.h"
#include "platform/http/http_client.h"

namespace velto::platform::http {
namespace {

using Clock = std::chrono::steady_clock;

// Body bytes held before the transfer is paused until the reader takes them.
constexpr size_t kMaxPending = 64 * 1024;

constexpr const char* kBuilderError = "builder error";
constexpr const char* kDecodeError = "error decoding response body";
constexpr const char* kStoppedError = "the request was stopped: the program is quitting";

// Raised once, at quit; every transfer looks at it between its waits.
std::atomic<bool> g_stopped{false};

std::string sending_error(std::string_view url) { return "error sending request for url (" + std::string(url) + ")"; }
std::string redirect_error(std::string_view url) {
  return "error following redirect for url (" + std::string(url) + ")";
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

bool valid_header_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return is_token_char(c); });
}

// Tab is the only control character a header value may hold; bytes above 0x7f go out as they are.
bool valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7f;
  });
}

bool iequals_prefix(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if ((line[i] | 0x20) != (prefix[i] | 0x20)) return false;
  }
  return true;
}

std::string_view trim_line(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// An absolute http or https address in libcurl's normal form, or none.
std::optional<std::string> normalized_url(const std::string& url) {
  if (url.find('\0') != std::string::npos) return std::nullopt;
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  char* scheme = nullptr;
  char* host = nullptr;
  char* full = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host[0] != '\0' &&
      (std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0) &&
      curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK) {
    out = std::string(full);
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(full);
  curl_url_cleanup(u);
  return out;
}

// The address as error texts show it: any user name and password are left out.
std::string display_url(const std::string& url) {
  if (url.find('@') == std::string::npos) return url;
  CURLU* u = curl_url();
  if (!u) return url;
  std::string out = url;
  char* full = nullptr;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    curl_url_set(u, CURLUPART_USER, nullptr, 0);
    curl_url_set(u, CURLUPART_PASSWORD, nullptr, 0);
    if (curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK) out = full;
  }
  curl_free(full);
  curl_url_cleanup(u);
  return out;
}

// One transfer from the request to the last byte of the body.
struct Transfer {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* headers = nullptr;
  curl_mime* mime = nullptr;
  bool attached = false;

  Request request;
  std::string url;        // normal form of the request address
  std::string shown_url;  // the same without credentials

  // Head of the reply currently being read (interim and redirect heads are replaced).
  uint16_t status = 0;
  std::string reason;
  bool saw_location = false;
  bool head_done = false;

  std::string pending;  // body bytes not yet handed out
  bool paused = false;
  bool done = false;
  CURLcode result = CURLE_OK;
  bool idle_abort = false;
  bool stopped = false;                   // ended by stop_all_transfers
  bool over_bound = false;                // the body grew past max_body_bytes
  char error_text[CURL_ERROR_SIZE] = {};  // libcurl's own words for the last failure
  uint64_t body_taken = 0;                // body bytes accepted from libcurl so far
  curl_off_t uploaded = 0;
  Clock::time_point last_activity = Clock::now();

  ~Transfer() {
    if (attached) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    curl_mime_free(mime);
  }

  void on_header_line(std::string_view line) {
    last_activity = Clock::now();
    if (head_done) return;  // trailers
    if (iequals_prefix(line, "HTTP/")) {
      // "HTTP/1.1 404 Not Found": the code is the second word, the phrase the rest.
      auto sp = line.find(' ');
      std::string_view rest = sp == std::string_view::npos ? std::string_view{} : line.substr(sp + 1);
      unsigned code = 0;
      size_t i = 0;
      while (i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9') code = code * 10 + (rest[i++] - '0');
      status = static_cast<uint16_t>(code);
      reason = utf8_lossy(trim_line(rest.substr(i)));  // the server's bytes, made text
      saw_location = false;
      return;
    }
    if (trim_line(line).empty()) {
      if (status < 200 && status != 0) return;  // interim reply; the real one follows
      if (request.follow_redirects && status >= 300 && status < 400 && saw_location) return;
      head_done = true;
      return;
    }
    if (iequals_prefix(line, "location:")) saw_location = true;
  }

  size_t on_body(const char* data, size_t n) {
    last_activity = Clock::now();
    head_done = true;
    if (!pending.empty() && pending.size() + n > kMaxPending) {
      paused = true;  // libcurl keeps these bytes and hands them over again on resume
      return CURL_WRITEFUNC_PAUSE;
    }
    if (request.max_body_bytes > 0 && body_taken + n > request.max_body_bytes) {
      over_bound = true;
      return 0;  // libcurl ends the transfer with a write error
    }
    body_taken += n;
    pending.append(data, n);
    return n;
  }

  void resume() {
    if (!paused) return;
    paused = false;
    last_activity = Clock::now();
    curl_easy_pause(easy, CURLPAUSE_CONT);
  }

  void on_progress(curl_off_t ulnow) {
    if (ulnow != uploaded) {
      uploaded = ulnow;
      last_activity = Clock::now();
    }
  }

  // Ends the transfer here, for the reason flagged.
  void abandon(bool& reason) {
    reason = true;
    done = true;
    result = CURLE_OPERATION_TIMEDOUT;
    curl_multi_remove_handle(multi, easy);
    attached = false;
  }

  // Runs the transfer until stop() holds or it has ended.
  template <class Stop>
  void drive(Stop stop) {
    while (!done && !stop()) {
      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
          done = true;
          result = msg->data.result;
        }
      }
      if (done || stop()) break;
      if (g_stopped.load()) {
        abandon(stopped);
        break;
      }

      // At most a second: the quit's stop is seen within it.
      int wait_ms = 1000;
      if (request.idle_timeout.count() > 0) {
        const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_activity);
        if (idle >= request.idle_timeout) {
          abandon(idle_abort);
          break;
        }
        wait_ms = static_cast<int>(std::min<int64_t>(wait_ms, (request.idle_timeout - idle).count() + 1));
      }
      curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
    }
  }
};

size_t header_cb(char* buf, size_t size, size_t n, void* user) {
  static_cast<Transfer*>(user)->on_header_line(std::string_view(buf, size * n));
  return size * n;
}

size_t write_cb(char* buf, size_t size, size_t n, void* user) {
  return static_cast<Transfer*>(user)->on_body(buf, size * n);
}

int progress_cb(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  static_cast<Transfer*>(user)->on_progress(ulnow);
  return 0;
}

// "60 s", "0.3 s", "1.25 s".
std::string seconds_text(std::chrono::milliseconds d) {
  std::string out = std::to_string(d.count() / 1000);
  if (int64_t ms = d.count() % 1000) {
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%03lld", static_cast<long long>(ms));
    std::string f(frac);
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  return out + " s";
}

// What ended a body before its end, with the bytes that came: "the connection closed after 400
// of 1000 bytes".
std::string body_failure_text(const Transfer& t, std::optional<uint64_t> length) {
  const std::string got = " after " + std::to_string(t.body_taken) +
                          (length ? " of " + std::to_string(*length) : std::string()) + " bytes";
  if (t.idle_abort) return "no data for " + seconds_text(t.request.idle_timeout) + got;
  if (t.stopped) return "the program is quitting" + got;
  if (t.over_bound) return "the body is longer than " + std::to_string(t.request.max_body_bytes) + " bytes";
  const std::string_view words(t.error_text);
  switch (t.result) {
    case CURLE_PARTIAL_FILE: return "the connection closed" + got;
    case CURLE_OPERATION_TIMEDOUT: return "the time limit of " + seconds_text(t.request.timeout) + " ran out" + got;
    case CURLE_RECV_ERROR:
      if (words.find("chunk") != std::string_view::npos) return "a malformed chunk" + got;
      if (words.find("reset") != std::string_view::npos) return "the connection was reset" + got;
      return "receiving failed" + got;
    case CURLE_BAD_CONTENT_ENCODING: return "the body's content encoding is broken" + got;
    default: return std::string(curl_easy_strerror(t.result)) + got;
  }
}

class CurlResponse final : public Response {
 public:
  explicit CurlResponse(std::unique_ptr<Transfer> t) : t_(std::move(t)) {
    long code = 0;
    curl_easy_getinfo(t_->easy, CURLINFO_RESPONSE_CODE, &code);
    status_ = code > 0 && code < 1000 ? static_cast<uint16_t>(code) : t_->status;
    char* eff = nullptr;
    // After a redirect the address is the server's; it becomes text like every other byte it sends.
    url_ = utf8_lossy(
        display_url(curl_easy_getinfo(t_->easy, CURLINFO_EFFECTIVE_URL, &eff) == CURLE_OK && eff ? eff : t_->url));
    curl_off_t len = -1;
    if (curl_easy_getinfo(t_->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) == CURLE_OK && len >= 0)
      length_ = static_cast<uint64_t>(len);
  }

  uint16_t status() const override { return status_; }
  const std::string& reason() const override { return t_->reason; }
  const std::string& url() const override { return url_; }
  std::optional<uint64_t> content_length() const override { return length_; }

  Result<void> error_for_status() const override {
    if (status_ >= 400 && status_ <= 599) return err(status_error_description(status_, t_->reason, url_));
    return ok();
  }

  Result<std::string> text() override {
    // An announced length past the bound fails before a byte is read.
    const size_t limit = t_->request.max_body_bytes;
    if (limit > 0 && length_ && *length_ > limit) return err(kDecodeError);
    std::string body;
    while (true) {
      auto c = chunk();
      // The services' callers name any failure of a reply's body the same way.
      if (!c) return err(kDecodeError);
      if (!*c) return body;
      body += **c;
    }
  }

  Result<std::optional<std::string>> chunk() override {
    if (t_->pending.empty()) t_->resume();
    t_->drive([&] { return !t_->pending.empty(); });
    if (!t_->pending.empty()) {
      std::string out;
      out.swap(t_->pending);
      return std::optional<std::string>(std::move(out));
    }
    if (t_->result != CURLE_OK) return err(body_failure_text(*t_, length_));
    return std::optional<std::string>();
  }

 private:
  std::unique_ptr<Transfer> t_;
  uint16_t status_ = 0;
  std::string url_;
  std::optional<uint64_t> length_;
};

bool method_is_token(const std::string& m) { return valid_header_name(m); }

SendAttempt failed(SendFailure kind, std::string description) {
  return SendAttempt{.failure = kind, .error = std::move(description)};
}
SendAttempt builder_failure() { return failed(SendFailure::Builder, kBuilderError); }

}  // namespace

SendAttempt send_attempt(Request request) {
  global_init();

  auto url = normalized_url(request.url);
  if (!url) return builder_failure();
  if (!method_is_token(request.method) || (request.body && request.form)) return builder_failure();
  for (const auto& [name, value] : request.headers) {
    if (!valid_header_name(name) || !valid_header_value(value)) return builder_failure();
  }
  if (!valid_header_value(request.body_content_type)) return builder_failure();

  auto t = std::make_unique<Transfer>();
  t->request = std::move(request);
  t->url = *url;
  t->shown_url = display_url(t->url);
  const Request& r = t->request;

  t->easy = curl_easy_init();
  t->multi = curl_multi_init();
  if (!t->easy || !t->multi) return builder_failure();
  CURL* e = t->easy;

  bool has_content_type = false;
  auto add_header = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(t->headers, line.c_str());
    if (!next) return false;
    t->headers = next;
    return true;
  };
  bool ok_headers = true;
  for (const auto& [name, value] : r.headers) {
    if (iequals_prefix(name, "content-type") && name.size() == 12) has_content_type = true;
    // "Name;" is libcurl's way to send a header with an empty value.
    ok_headers &= add_header(value.empty() ? name + ";" : name + ": " + value);
  }
  if ((r.body || (r.method == "POST" && !r.form)) && !has_content_type) {
    // libcurl would label a plain body as a urlencoded form; send only the type asked for.
    ok_headers &= add_header(r.body_content_type.empty() ? "Content-Type:" : "Content-Type: " + r.body_content_type);
  }
  // No "Expect: 100-continue" round trip before large bodies.
  ok_headers &= add_header("Expect:");
  if (!ok_headers) return builder_failure();

  curl_easy_setopt(e, CURLOPT_URL, t->url.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.follow_redirects ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(r.timeout.count()));
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, header_cb);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, write_cb);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, progress_cb);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error_text);

  if (r.form) {
    t->mime = curl_mime_init(e);
    if (!t->mime) return builder_failure();
    for (const auto& p : *r.form) {
      curl_mimepart* part = curl_mime_addpart(t->mime);
      if (!part || curl_mime_name(part, p.name.c_str()) != CURLE_OK ||
          curl_mime_data(part, p.data.data(), p.data.size()) != CURLE_OK)
        return builder_failure();
      if (p.file_name && curl_mime_filename(part, p.file_name->c_str()) != CURLE_OK) return builder_failure();
      if (p.content_type && curl_mime_type(part, p.content_type->c_str()) != CURLE_OK) return builder_failure();
    }
    curl_easy_setopt(e, CURLOPT_MIMEPOST, t->mime);
    if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  } else if (r.body) {
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body->data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->size()));
    if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  } else if (r.method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (r.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (r.method == "POST") {
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
  } else {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }

  if (curl_multi_add_handle(t->multi, e) != CURLM_OK) return builder_failure();
  t->attached = true;
  t->last_activity = Clock::now();

  t->drive([&] { return t->head_done; });
  if (!t->head_done) {
    if (t->stopped) return failed(SendFailure::Stopped, kStoppedError);
    if (t->result == CURLE_OK) {
      t->head_done = true;  // ended without a body
    } else {
      long redirects = 0;
      curl_easy_getinfo(e, CURLINFO_REDIRECT_COUNT, &redirects);
      const CURLcode c = t->result;
      if (c == CURLE_TOO_MANY_REDIRECTS ||
          (redirects > 0 && (c == CURLE_UNSUPPORTED_PROTOCOL || c == CURLE_URL_MALFORMAT)))
        return failed(SendFailure::Redirect, redirect_error(t->shown_url));
      return failed(SendFailure::NoAnswer, sending_error(t->shown_url));
    }
  }
  return SendAttempt{.response = std::make_unique<CurlResponse>(std::move(t))};
}

void stop_all_transfers() { g_stopped.store(true); }

Result<std::unique_ptr<Response>> send(Request request) {
  SendAttempt a = send_attempt(std::move(request));
  if (!a) return err(std::move(a.error));
  return std::move(a.response);
}

}  // namespace velto::platform::http
