/*
 * Carries a page's call through the command handler to its single answer. Every answering method
 * ends in answer, which passes the ok flag and text to the sink kept in state that all copies of
 * the Reply share. The argument readers look keys up in the parsed args object and turn a miss
 * into the argument error text that argument_error_text builds.
 */
#include "shell/page_call.h"

namespace velto::shell {

Reply::Reply(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

// A default-built Reply has no state, so answering it does nothing. The sink is moved out under
// the lock and called after the lock is released: a racing second answer sees done and returns,
// and the sink never runs with the mutex held.
void Reply::answer(bool ok, std::string json) {
  if (!state_) return;
  Sink sink;
  {
    std::lock_guard g(state_->mutex);
    if (state_->done) return;
    state_->done = true;
    sink = std::move(state_->sink);
  }
  if (sink) sink(ok, std::move(json));
}

void Reply::resolve(const nlohmann::json& value) {
  // Invalid UTF-8 in a text becomes U+FFFD rather than an exception.
  answer(true, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Text that fails the parse check is turned into a rejection rather than passed on, so an ok
// answer always carries one JSON value.
void Reply::resolve_json(std::string value_json) {
  if (!nlohmann::json::accept(value_json)) {
    answer(false, "the command's reply is not JSON");
    return;
  }
  answer(true, std::move(value_json));
}

void Reply::resolve_written_json(std::string value_json) { answer(true, std::move(value_json)); }

void Reply::reject(std::string error_text) { answer(false, std::move(error_text)); }

bool Reply::answered() const {
  if (!state_) return false;
  std::lock_guard g(state_->mutex);
  return state_->done;
}

// The returned pointer points into args and stays valid only while args is not changed.
Result<const nlohmann::json*> Invocation::arg(std::string_view key) const {
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) return &*it;
  }
  return err(argument_error(key, "missing required key " + std::string(key)));
}

Result<std::string> Invocation::arg_json(std::string_view key) const {
  auto v = arg(key);
  if (!v) return Error{v.error()};
  return (*v)->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string Invocation::argument_error(std::string_view key, std::string_view message) const {
  return argument_error_text(key, command, message);
}

std::string argument_error_text(std::string_view key, std::string_view command, std::string_view message) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(message);
}

std::string command_not_found_text(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

}  // namespace velto::shell
