// Loopback stand-ins for Ollama and a chat-completions service, for the clean-up tests.
#pragma once

#include <httplib.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velto::polish::testing {

struct SeenRequest {
  std::string method;
  std::string path;
  std::string body;
  std::string content_type;
  std::optional<std::string> authorization;
};

struct CannedReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
};

// An HTTP server on 127.0.0.1 with a free port. Every request is recorded; a path without a
// canned reply answers 404.
class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void reply(const std::string& method, const std::string& path, CannedReply canned);
  std::vector<SeenRequest> requests() const;

 private:
  void handle(const httplib::Request& req, httplib::Response& res);

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, CannedReply> replies_;
  std::vector<SeenRequest> seen_;
};

// A socket that listens on 127.0.0.1 and never accepts: connections complete, nothing answers.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// An address on 127.0.0.1 where nothing listens.
std::string closed_port_url();

}  // namespace velto::polish::testing
