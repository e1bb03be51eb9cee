// Loopback peers for the network tests of every room: an HTTP server on a thread of its own, a
// listener that never answers and addresses where nothing listens, all on 127.0.0.1 with ports
// chosen free, so tests run side by side without clashing.
#pragma once

#include <httplib.h>

#include <string>
#include <thread>

namespace velto::testing {

// "http://127.0.0.1:<port>".
std::string loopback_url(int port);

// A TCP socket bound to 127.0.0.1 and a free port, not yet listening. Throws when there is none.
int bind_loopback(int& port);

// cpp-httplib on 127.0.0.1 and a free port. Add routes to server() before start().
class HttpServer {
 public:
  HttpServer() = default;
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  httplib::Server& server() { return server_; }
  // Serves from here on; returns once the server runs, so a stop right after it is not missed.
  void start();
  int port() const { return port_; }
  std::string base() const { return loopback_url(port_); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// A socket that listens on 127.0.0.1 and never accepts: connections complete, nothing answers.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  std::string url() const { return loopback_url(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (bound once, then released), free for a server to take.
int unused_port();

// An address on 127.0.0.1 that refuses connections for the whole run.
std::string closed_port_url();

}  // namespace velto::testing
