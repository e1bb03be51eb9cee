// The file form of the two access keys (transcribe.apiKey and polish.cloud_key): empty, or
// "protected:" followed by the base64 text of the sealed key. A value without the marker is a
// clear key from an earlier file and is used as it stands.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/protect/data_protection.h"

namespace velto::store {

inline constexpr std::string_view kProtectedMarker = "protected:";

// An empty key stays empty; any other is sealed for the current user.
Result<std::string> protect_access_key(platform::protect::DataProtection& protection, std::string_view clear);

// The clear key, or why a protected value does not open: "invalid base64 text", the protection's
// reason, "not UTF-8". The reason never holds the key.
Result<std::string> open_access_key(platform::protect::DataProtection& protection, std::string_view stored);

// The clear key. A protected value that does not decode or open gives an empty key.
std::string unprotect_access_key(platform::protect::DataProtection& protection, std::string_view stored);

// What a save writes for a key whose clear value is `clear` and whose file form was `before`: a
// protected value that does not open reads as an empty key, so an empty key keeps it as it stands
// (the user's key is not lost to a damaged or replaced protection key); any other value as
// protect_access_key makes it.
Result<std::string> file_form_of_key(platform::protect::DataProtection& protection, std::string_view clear,
                                     std::string_view before);

}  // namespace velto::store
