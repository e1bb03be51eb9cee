#include "support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace velto::testing {

std::string loopback_url(int port) { return "http://127.0.0.1:" + std::to_string(port); }

// Binding port 0 makes the kernel choose a free port, and getsockname reports it. The port is
// written back in host order, and on any failure the socket is closed before the throw.
int bind_loopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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

HttpServer::~HttpServer() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void HttpServer::start() {
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  // start returns only after is_running turns true, checked every millisecond.
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

SilentListener::SilentListener() {
  fd_ = bind_loopback(port_);
  // With a backlog of 16, clients finish the TCP handshake in the kernel queue even though accept
  // is never called.
  if (::listen(fd_, 16) != 0) {
    ::close(fd_);
    throw std::runtime_error("listen");
  }
}

SilentListener::~SilentListener() { ::close(fd_); }

int unused_port() {
  // The socket is closed at once, so the port is released rather than held.
  int port = 0;
  ::close(bind_loopback(port));
  return port;
}

std::string closed_port_url() {
  // Bound but not listening: connections to it are refused, and no one else can take the port meanwhile.
  static const int port = [] {
    // Being a static, this socket is bound once per process and never closed.
    int p = 0;
    (void)bind_loopback(p);
    return p;
  }();
  return loopback_url(port);
}

}  // namespace velto::testing
