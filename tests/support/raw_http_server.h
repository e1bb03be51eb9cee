// Loopback HTTP peers for the network tests beside the shared ones (support/loopback.h): a raw
// socket server that keeps each request byte for byte (header order, multipart framing) and
// answers with whatever bytes a test scripts, including stalls and cut connections.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/loopback.h"

namespace velto::testing {

class RawConnection {
 public:
  RawConnection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
  void write(std::string_view bytes);
  // Sleeps, but returns early when the server is being stopped.
  void wait(std::chrono::milliseconds d);
  // Keeps the connection open, silent, until the server stops.
  void stall() { wait(std::chrono::hours(1)); }
  // Stays silent until the client hangs up or the server stops; answers whether the client did.
  bool stall_until_hang_up();
  // Resets the connection at once (a TCP RST), as a peer that crashed or a middlebox would.
  void reset();

 private:
  int fd_;
  const std::atomic<bool>& stopping_;
};

struct RawRequest {
  std::string request_line;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
  std::string body;
  std::optional<std::string> header(std::string_view name) const;  // case-insensitive
  std::vector<std::string> header_names() const;
};

// One connection at a time; each request is read whole (head and Content-Length body), kept,
// then handed to the responder; the connection closes when the responder returns.
class RawServer {
 public:
  using Responder = std::function<void(RawConnection&, const RawRequest&)>;
  explicit RawServer(Responder responder);
  // Answers every request with these bytes.
  static Responder reply(std::string bytes);
  ~RawServer();

  int port() const { return port_; }
  std::string base() const { return loopback_url(port_); }
  std::vector<RawRequest> requests() const;
  size_t connections() const { return connections_.load(); }

 private:
  void run();
  Responder responder_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> connections_{0};
  mutable std::mutex mutex_;
  std::vector<RawRequest> requests_;
  std::thread thread_;
};

// A full HTTP/1.1 reply with a Content-Length.
std::string http_reply(std::string_view status_line, std::string_view body,
                       std::string_view extra_headers = "Content-Type: application/json\r\n");

struct MultipartPart {
  std::string name;
  std::optional<std::string> filename;
  std::optional<std::string> content_type;
  std::vector<std::string> header_lines;
  std::string data;
};
// Splits a multipart/form-data body by the boundary its Content-Type names.
std::vector<MultipartPart> parse_multipart(const RawRequest& req);

}  // namespace velto::testing
