// Reading the messages that the page-side bridge posts: one JSON text per message.
// Pages are not trusted to keep their messages small or shallow, so the reader bounds both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace velto::shell {

// Deeper JSON would overflow the stack of every recursive walk of it (writing it out, copying it).
inline constexpr int kMaxPageMessageDepth = 128;
// In UTF-16 code units, as the page counts the text; settings and histories need far less.
inline constexpr size_t kMaxPageMessageLength = size_t{4} << 20;

std::string message_too_deep_text();
std::string message_too_long_text();

struct BridgeMessage {
  enum class Kind { Call, Ready, Diag };
  Kind kind = Kind::Call;
  std::string token;
  // Call:
  int64_t id = 0;
  std::string command;
  nlohmann::json args;
  // The same arguments as the page wrote them (see call_arguments_text); none for a refused call.
  std::optional<std::string> args_text;
  // A call that can be answered but not run (its arguments nest too deep): the error text to answer.
  std::string refusal;
  // Diag:
  std::string level;
  std::string text;
};

// Reads one message; an error text says why it is malformed. A lone UTF-16 surrogate in a
// text, which the page's JSON writer leaves as an escape, reads as U+FFFD.
Result<BridgeMessage> parse_bridge_message(std::string_view text);

// The text of a call's "args" member as it was written, "{}" when the call has none, so that the
// strict readers see what the page sent (a key given twice, numbers as written) rather than the
// parsed object. Fails when the text is not one JSON object. The shell's bridge and the command
// host of the tests take a call's arguments this one way.
Result<std::string> call_arguments_text(std::string_view call_text);

// The text with every escape of a lone surrogate ("\ud800" without its partner) made "\ufffd".
std::string replace_lone_surrogates(std::string_view json_text);

}  // namespace velto::shell
