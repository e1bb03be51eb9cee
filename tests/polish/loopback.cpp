#include "loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace velto::polish::testing {

LoopbackServer::LoopbackServer() {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_.Get(".*", handler);
  server_.Post(".*", handler);
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  // Waiting for is_running means a test that sends a request right after construction does not
  // race the listen thread's start.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
  // listen_after_bind blocks until stop is called, so without this stop the join below would never
  // return.
  server_.stop();
  thread_.join();
}

void LoopbackServer::reply(const std::string& method, const std::string& path, CannedReply canned) {
  std::lock_guard lock(mutex_);
  replies_[{method, path}] = std::move(canned);
}

std::vector<SeenRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

void LoopbackServer::handle(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(mutex_);
  // The request is logged before the reply lookup, so requests that end in a 404 still show up in
  // requests(). A missing Authorization header stays nullopt, which tells it apart from an empty
  // header value.
  SeenRequest seen{req.method, req.path, req.body, req.get_header_value("Content-Type"), std::nullopt};
  if (req.has_header("Authorization")) seen.authorization = req.get_header_value("Authorization");
  seen_.push_back(std::move(seen));
  auto it = replies_.find({req.method, req.path});
  if (it == replies_.end()) {
    res.status = 404;
    return;
  }
  res.status = it->second.status;
  // An empty canned body sets no content, so content_type only matters when there is a body.
  if (!it->second.body.empty()) res.set_content(it->second.body, it->second.content_type.c_str());
}

namespace {

int bound_loopback_socket(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, and getsockname below reads back which one it
  // chose.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("bind");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

SilentListener::SilentListener() {
  fd_ = bound_loopback_socket(port_);
  // With a backlog of 16, connections are completed by the kernel and wait in the queue, but
  // nothing ever accepts them or reads from them.
  if (::listen(fd_, 16) != 0) {
    ::close(fd_);
    throw std::runtime_error("listen");
  }
}

SilentListener::~SilentListener() { ::close(fd_); }

std::string closed_port_url() {
  int port = 0;
  // Bound but not listening: connections to it are refused, and no one else can take the port meanwhile.
  static const int fd = bound_loopback_socket(port);
  static const int kept_port = port;
  (void)fd;
  return "http://127.0.0.1:" + std::to_string(kept_port);
}

}  // namespace velto::polish::testing
