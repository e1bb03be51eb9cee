#include "shell/bridge_protocol.h"

namespace velto::shell {

extern const char* const kBridgeScriptSource;  // generated from gtk_bridge_script.js

namespace {

// Ordered, so that a reply or payload reaches the page with its keys as the command wrote them.
using json = nlohmann::ordered_json;

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

// A value that is JSON text already goes into its message as it is: a long reply (a history of
// hundreds of entries) is neither parsed into a tree and written out again nor checked twice.
std::string reply_message(int64_t id, bool ok, std::string_view value_or_error) {
  return R"({"k":"reply","id":)" + std::to_string(id) + R"(,"ok":)" + (ok ? "true" : "false") + R"(,"v":)" +
         (ok ? std::string(value_or_error) : dump(json(std::string(value_or_error)))) + "}";
}

std::string event_message(std::string_view event, std::string_view payload_json) {
  const bool payload = json::accept(payload_json);
  return R"({"k":"event","event":)" + dump(json(std::string(event))) + R"(,"payload":)" +
         (payload ? std::string(payload_json) : std::string("null")) + "}";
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
