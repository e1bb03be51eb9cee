// The installation's device identifier, derived from the settings file's path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velto::store {

// SipHash-1-3 with both keys zero over bytes (one compression round, three finalization rounds).
uint64_t siphash13(std::string_view bytes);

// "dev-" and the low 48 bits, as 12 lower-case hex digits, of the hash of the text's bytes
// followed by one 0xFF byte. derive_device_id("abc") is "dev-e0f4895a251d".
std::string derive_device_id(std::string_view text);

}  // namespace velto::store
