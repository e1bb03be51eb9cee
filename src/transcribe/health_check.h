// Does the transcription service answer at this address with this key?
//
//   auto r = health_check_remote("https://api.example", key);   // "ok", or the failure text
//
// One GET of <endpoint>/health (trailing slashes of the endpoint dropped), bearer key when not
// empty, at most `limit` (kHealthCheckLimit, 5 s, unless given). Only the status is judged:
// 200-299 is "ok"; anything else fails with "server returned 404 Not Found" (the standard phrase,
// never the server's). A request that cannot be built or sent fails with "request: " and the HTTP
// layer's description. The page shows the text, so control characters are taken out of it
// (strip_control_characters).
// Thread-safety: touches no shared state; any thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velto::transcribe {

inline constexpr std::chrono::milliseconds kHealthCheckLimit{std::chrono::seconds(5)};

Result<std::string> health_check_remote(std::string_view endpoint, std::string_view api_key,
                                        std::chrono::milliseconds limit = kHealthCheckLimit);

}  // namespace velto::transcribe
