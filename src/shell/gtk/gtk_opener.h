// Hands an address to the desktop's default handler for its scheme.
#pragma once

#include <string_view>

#include "base/result.h"

namespace velto::shell {

// Only http://, https://, mailto: and tel: addresses (scheme in any case); others are refused.
bool openable_url(std::string_view url);

// Main thread. Launches the default handler; its error text when it cannot.
Result<void> launch_default_handler(std::string_view url);

}  // namespace velto::shell
