#include "shell/bridge_protocol.h"

namespace velto::shell {

extern const char* const kBridgeScriptSource;  // generated from gtk_bridge_script.js

namespace {

// Ordered, so that a reply or payload reaches the page with its keys as the command wrote them.
using json = nlohmann::ordered_json;

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// The page's receiver takes one JSON text, written as a JS string literal.
std::string receive_call(const json& message) { return "window.__VELTO_RECEIVE__(" + dump(json(dump(message))) + ");"; }

}  // namespace

std::string reply_script(int64_t id, bool ok, std::string_view value_or_error) {
  json v = ok ? json::parse(value_or_error, nullptr, false) : json(std::string(value_or_error));
  if (v.is_discarded()) {
    ok = false;
    v = "the command's reply is not JSON";
  }
  return receive_call(json{{"k", "reply"}, {"id", id}, {"ok", ok}, {"v", std::move(v)}});
}

std::string event_script(std::string_view event, std::string_view payload_json) {
  json payload = json::parse(payload_json, nullptr, false);
  if (payload.is_discarded()) payload = nullptr;
  return receive_call(json{{"k", "event"}, {"event", std::string(event)}, {"payload", std::move(payload)}});
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string bridge_script(std::string_view label, std::string_view token) {
  std::string s = kBridgeScriptSource;
  auto put = [&](std::string_view placeholder, std::string_view value) {
    const auto at = s.find(placeholder);
    if (at != std::string::npos) s.replace(at, placeholder.size(), dump(json(std::string(value))));
  };
  put("__TOKEN__", token);
  put("__LABEL__", label);
  put("__TOO_LONG__", message_too_long_text());
  if (const auto at = s.find("__MAX_LENGTH__"); at != std::string::npos)
    s.replace(at, std::string_view("__MAX_LENGTH__").size(), std::to_string(kMaxPageMessageLength));
  return s;
}

}  // namespace velto::shell
