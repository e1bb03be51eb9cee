/*
 * Turns one named page argument into a string or a settings record. argument_text finds the
 * member's raw JSON text: through the invocation's own reader when no text was kept, or else by
 * scanning the kept object text itself, which catches a key written twice. The two readers parse
 * that text, and every failure becomes the call's argument error.
 */
#include "app/command_arguments.h"

#include <nlohmann/json.hpp>

#include "shell/json_members.h"
#include "store/config_json.h"

namespace velto::app {

Result<std::string> argument_text(const shell::Invocation& call, std::string_view key) {
  if (!call.args_text) return call.arg_json(key);
  auto members = shell::json_object_members(*call.args_text);
  if (!members) return err(call.argument_error(key, members.error()));
  const shell::JsonMember* found = nullptr;
  for (const auto& m : *members) {
    if (m.key != key) continue;
    // A repeated key fails here instead of one copy silently winning.
    if (found) return err(call.argument_error(key, "duplicate field `" + std::string(key) + "`"));
    found = &m;
  }
  if (!found) return err(call.argument_error(key, "missing required key " + std::string(key)));
  return std::string(found->value);
}

Result<std::string> read_text_argument(const shell::Invocation& call, std::string_view key) {
  VELTO_TRY(text, argument_text(call, key));
  // Malformed text parses to a discarded value rather than throwing, so it fails the string check
  // below.
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_string())
    return err(call.argument_error(key, "invalid type: " + std::string(value.type_name()) + ", expected a string"));
  return value.get<std::string>();
}

Result<store::Config> read_config_argument(const shell::Invocation& call, std::string_view key) {
  VELTO_TRY(text, argument_text(call, key));
  auto config = store::deserialize_config(text);
  if (!config) return err(call.argument_error(key, config.error()));
  return config;
}

}  // namespace velto::app
