// Loopback stand-ins for Ollama and a chat-completions service, for the clean-up tests.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/loopback.h"

namespace velto::testing {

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

  std::string url() const { return http_.base(); }
  void reply(const std::string& method, const std::string& path, CannedReply canned);
  std::vector<SeenRequest> requests() const;

 private:
  void handle(const httplib::Request& req, httplib::Response& res);

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, CannedReply> replies_;
  std::vector<SeenRequest> seen_;
  HttpServer http_;  // last: stopped before what its handler uses goes away
};

}  // namespace velto::testing
