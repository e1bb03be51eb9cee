#include "store/access_keys.h"

#include "base/utf8.h"
#include "platform/protect/base64.h"
#include "platform/fs/whole_file.h"

namespace velto::store {

Result<std::string> protect_access_key(platform::protect::DataProtection& protection, std::string_view clear) {
  if (clear.empty()) return std::string();
  auto sealed = protection.protect(clear);
  if (!sealed) return err("protect: " + sealed.error());
  return std::string(kProtectedMarker) + platform::protect::base64_encode(*sealed);
}

std::string unprotect_access_key(platform::protect::DataProtection& protection, std::string_view stored) {
  if (stored.substr(0, kProtectedMarker.size()) != kProtectedMarker) return std::string(stored);
  auto blob = platform::protect::base64_decode(stored.substr(kProtectedMarker.size()));
  if (!blob) return {};
  auto clear = protection.unprotect(*blob);
  // The key travels as text; bytes that are not UTF-8 cannot be a key of ours.
  if (!clear || !is_valid_utf8(*clear)) return {};
  return *clear;
}

}  // namespace velto::store
