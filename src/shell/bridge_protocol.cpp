#include "shell/bridge_protocol.h"

namespace velto::shell {

extern const char* const kBridgeScriptSource;  // generated from gtk_bridge_script.js

namespace {

using nlohmann::json;

std::string dump(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

// The page's receiver takes one JSON text, written as a JS string literal.
std::string receive_call(const json& message) { return "window.__VELTO_RECEIVE__(" + dump(json(dump(message))) + ");"; }

}  // namespace

Result<BridgeMessage> parse_bridge_message(std::string_view text) {
  json j = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return err("not JSON");
  if (!j.is_object()) return err("not an object");
  BridgeMessage m;
  auto t = j.find("t");
  if (t == j.end() || !t->is_string()) return err("no token");
  m.token = t->get<std::string>();
  auto k = j.find("k");
  if (k == j.end() || !k->is_string()) return err("no kind");
  const auto kind = k->get<std::string>();
  if (kind == "ready") {
    m.kind = BridgeMessage::Kind::Ready;
  } else if (kind == "diag") {
    m.kind = BridgeMessage::Kind::Diag;
    auto level = j.find("level");
    auto msg = j.find("msg");
    if (level == j.end() || !level->is_string() || msg == j.end() || !msg->is_string()) return err("diag without level or text");
    m.level = level->get<std::string>();
    m.text = msg->get<std::string>();
  } else if (kind == "call") {
    m.kind = BridgeMessage::Kind::Call;
    auto id = j.find("id");
    if (id == j.end() || !id->is_number_integer() || id->get<int64_t>() <= 0) return err("call without a positive id");
    m.id = id->get<int64_t>();
    auto cmd = j.find("cmd");
    if (cmd == j.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) return err("call without a command");
    m.command = cmd->get<std::string>();
    auto args = j.find("args");
    if (args == j.end()) {
      m.args = json::object();
    } else if (args->is_object()) {
      m.args = std::move(*args);
    } else {
      return err("call arguments are not an object");
    }
  } else {
    return err("unknown kind " + kind);
  }
  return m;
}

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
  return s;
}

}  // namespace velto::shell
