// Standard base64 with padding (RFC 4648), through libsodium.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace velto::platform::protect {

std::string base64_encode(std::string_view bytes);
// Strict: the standard alphabet, padding required, no white space.
Result<std::string> base64_decode(std::string_view text);

}  // namespace velto::platform::protect
