// The messages between the page-side bridge and the shell. Pages post one JSON text per
// message; the shell answers by calling the page's receiver with one JSON text, handed over as
// a value (kReceiveBody with the text as its argument "m"), never pasted into script.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/bridge_message.h"

namespace velto::shell {

// The body of the function that hands the page's receiver the message in its argument "m".
inline constexpr const char* kReceiveBody = "window.__VELTO_RECEIVE__(m);";

// The message that hands a reply to the page: value_json is JSON text when ok (a Reply answers
// nothing else, so it is not checked here), else the error text.
std::string reply_message(int64_t id, bool ok, std::string_view value_or_error);
// The message that hands an event to the page; payload_json must be JSON text.
std::string event_message(std::string_view event, std::string_view payload_json);

// Event names: letters, digits, "-", "/", ":" and "_", not empty.
bool valid_event_name(std::string_view name);

// The bridge script for one window, with its label and the view's secret token filled in.
std::string bridge_script(std::string_view label, std::string_view token);

}  // namespace velto::shell
