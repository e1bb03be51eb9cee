/*
 * Answers HTTP requests on loopback from a table of canned replies: the constructor routes every
 * GET and POST to handle(), which logs the request and looks up a reply() entry by exact method
 * and path; requests() returns a copy of the log. One mutex guards the table and the log, because
 * handle() runs on the server's threads.
 */
#include "support/canned_http_server.h"

namespace velto::testing {

LoopbackServer::LoopbackServer() {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  http_.server().Get(".*", handler);
  http_.server().Post(".*", handler);
  http_.start();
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
  SeenRequest seen{req.method, req.path, req.body, req.get_header_value("Content-Type"), std::nullopt};
  // Left empty when the header is absent, so a test can tell no header from an empty value.
  if (req.has_header("Authorization")) seen.authorization = req.get_header_value("Authorization");
  seen_.push_back(std::move(seen));
  auto it = replies_.find({req.method, req.path});
  if (it == replies_.end()) {
    res.status = 404;
    return;
  }
  res.status = it->second.status;
  if (!it->second.body.empty()) res.set_content(it->second.body, it->second.content_type.c_str());
}

}  // namespace velto::testing
