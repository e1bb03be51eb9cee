/*
 * Runs a small HTTP server on loopback whose replies each test scripts byte by byte. The
 * constructor binds and listens, then run() on its own thread accepts one connection at a time.
 * For each, it reads until the head and a Content-Length body have arrived, records the parsed
 * RawRequest under mutex_, and passes a RawConnection to the responder before shutting the socket.
 * Every RawConnection shares stopping_ with the server, so its waits and stalls end once the
 * destructor sets it.
 */
#include "support/raw_http_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

namespace velto::testing {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Blank lines end the headers. A line without a colon becomes a header named by the whole line
// with an empty value. Duplicates are kept in order, and only leading spaces of a value are
// trimmed.
RawRequest parse_head(const std::string& head) {
  RawRequest r;
  std::istringstream in(head);
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  r.request_line = line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    const auto colon = line.find(':');
    std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    r.headers.emplace_back(line.substr(0, colon), value);
  }
  return r;
}

}  // namespace

void RawConnection::write(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL stops a send to a closed peer from raising SIGPIPE. An error or a zero return
    // drops the rest of the bytes.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void RawConnection::reset() {
  // Disconnecting an established TCP socket sends a reset; the close after it sends nothing more.
  sockaddr unspecified{};
  unspecified.sa_family = AF_UNSPEC;
  ::connect(fd_, &unspecified, sizeof unspecified);
}

// Sleeping in 10 ms steps and checking stopping_ lets a long wait end soon after the destructor
// starts.
void RawConnection::wait(std::chrono::milliseconds d) {
  const auto until = std::chrono::steady_clock::now() + d;
  while (!stopping_ && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Returns true when the client hangs up and false when the server stops first.
bool RawConnection::stall_until_hang_up() {
  char buf[4096];
  while (!stopping_) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) continue;
    // What more the client sends is dropped; an end or a reset is its hang-up.
    if (::recv(fd_, buf, sizeof buf, 0) <= 0) return true;
  }
  return false;
}

// Names are compared case-insensitively, and the first match wins.
std::optional<std::string> RawRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (lower(k) == lower(name)) return v;
  return std::nullopt;
}

std::vector<std::string> RawRequest::header_names() const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers) out.push_back(k);
  return out;
}

RawServer::RawServer(Responder responder) : responder_(std::move(responder)) {
  listen_fd_ = bind_loopback(port_);
  ::listen(listen_fd_, 16);
  thread_ = std::thread([this] { run(); });
}

RawServer::Responder RawServer::reply(std::string bytes) {
  return [bytes = std::move(bytes)](RawConnection& c, const RawRequest&) { c.write(bytes); };
}

RawServer::~RawServer() {
  // run's 20 ms polls see this flag, so the join below returns promptly.
  stopping_ = true;
  thread_.join();
  ::close(listen_fd_);
}

std::vector<RawRequest> RawServer::requests() const {
  std::lock_guard g(mutex_);
  return requests_;
}

void RawServer::run() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    // Connections are served one after another; the next is not accepted until the responder
    // returns.
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Counts every accepted connection, including those that never send a whole request.
    ++connections_;
    std::string data;
    char buf[65536];
    size_t head_end = std::string::npos;
    size_t want = 0;
    bool complete = false;
    while (!stopping_) {
      pollfd q{fd, POLLIN, 0};
      if (::poll(&q, 1, 20) <= 0) continue;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      data.append(buf, static_cast<size_t>(n));
      // The head is parsed once, when its end first shows up. If the head ends at index 40 with
      // Content-Length 5, the request is complete once data holds 49 bytes.
      if (head_end == std::string::npos) {
        head_end = data.find("\r\n\r\n");
        if (head_end == std::string::npos) continue;
        auto head = parse_head(data.substr(0, head_end + 4));
        want = std::stoul(head.header("Content-Length").value_or("0"));
      }
      if (data.size() >= head_end + 4 + want) {
        complete = true;
        break;
      }
    }
    // A request cut short by the client or by a stop is neither recorded nor answered.
    if (complete) {
      RawRequest req = parse_head(data.substr(0, head_end + 4));
      // Bytes past the declared length are dropped.
      req.body = data.substr(head_end + 4, want);
      {
        std::lock_guard g(mutex_);
        requests_.push_back(req);
      }
      RawConnection conn(fd, stopping_);
      responder_(conn, req);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }
}

// extra_headers goes in as it stands, so each of its lines must end in CRLF. For example,
// ("HTTP/1.1 200 OK", "hi", "") yields the status line, Content-Length: 2, Connection: close, a
// blank line, then hi.
std::string http_reply(std::string_view status_line, std::string_view body, std::string_view extra_headers) {
  std::string out(status_line);
  out += "\r\n";
  out += extra_headers;
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

std::vector<MultipartPart> parse_multipart(const RawRequest& req) {
  const std::string type = req.header("Content-Type").value_or("");
  const auto b = type.find("boundary=");
  if (b == std::string::npos) return {};
  // The boundary is the rest of the Content-Type value after boundary=.
  const std::string delim = "--" + type.substr(b + 9);
  std::vector<MultipartPart> parts;
  const std::string& body = req.body;
  size_t pos = body.find(delim);
  while (pos != std::string::npos) {
    pos += delim.size();
    if (body.compare(pos, 2, "--") == 0) break;  // closing delimiter
    pos += 2;                                    // CRLF after the delimiter
    const size_t head_end = body.find("\r\n\r\n", pos);
    const size_t next = body.find("\r\n" + delim, head_end);
    if (head_end == std::string::npos || next == std::string::npos) break;
    MultipartPart part;
    std::istringstream in(body.substr(pos, head_end - pos));
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      part.header_lines.push_back(line);
      const std::string l = lower(line);
      if (l.rfind("content-disposition:", 0) == 0) {
        auto field = [&](const std::string& key) -> std::optional<std::string> {
          const auto at = line.find("; " + key + "=\"");
          if (at == std::string::npos) return std::nullopt;
          // Skipping 4 covers "; ", the '=' and the opening quote. For name, the match is 8
          // characters long: 4 for the key plus 4.
          const auto start = at + key.size() + 4;
          return line.substr(start, line.find('"', start) - start);
        };
        part.name = field("name").value_or("");
        part.filename = field("filename");
      } else if (l.rfind("content-type:", 0) == 0) {
        part.content_type = line.substr(line.find(':') + 2);
      }
    }
    part.data = body.substr(head_end + 4, next - head_end - 4);
    parts.push_back(std::move(part));
    // pos now sits on the next delimiter itself, which the loop steps over at its top.
    pos = next + 2;
  }
  return parts;
}

}  // namespace velto::testing
