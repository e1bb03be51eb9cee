/*
 * Converts access keys between their clear and file forms. protect_access_key seals a non-empty
 * key through DataProtection and puts the marker before the base64 text of the sealed bytes.
 * open_access_key undoes both steps and passes an unmarked value through as a clear key.
 * unprotect_access_key turns any failure into an empty key, and file_form_of_key uses
 * open_access_key to decide whether an empty key may replace the stored form.
 */
#include "store/access_keys.h"

#include "base/utf8.h"
#include "platform/protect/base64.h"

namespace velto::store {

namespace {

// substr clamps to the string's length, so a value shorter than the marker compares unequal
// instead of throwing.
bool is_protected(std::string_view stored) { return stored.substr(0, kProtectedMarker.size()) == kProtectedMarker; }

}  // namespace

Result<std::string> protect_access_key(platform::protect::DataProtection& protection, std::string_view clear) {
  if (clear.empty()) return std::string();
  auto sealed = protection.protect(clear);
  if (!sealed) return err("protect: " + sealed.error());
  return std::string(kProtectedMarker) + platform::protect::base64_encode(*sealed);
}

Result<std::string> open_access_key(platform::protect::DataProtection& protection, std::string_view stored) {
  if (!is_protected(stored)) return std::string(stored);
  VELTO_TRY(blob, platform::protect::base64_decode(stored.substr(kProtectedMarker.size())));
  VELTO_TRY(clear, protection.unprotect(blob));
  // The key travels as text; bytes that are not UTF-8 cannot be a key of ours.
  if (!is_valid_utf8(clear)) return err("not UTF-8");
  return clear;
}

std::string unprotect_access_key(platform::protect::DataProtection& protection, std::string_view stored) {
  auto clear = open_access_key(protection, stored);
  return clear ? std::move(*clear) : std::string();
}

Result<std::string> file_form_of_key(platform::protect::DataProtection& protection, std::string_view clear,
                                     std::string_view before) {
  // The old form is kept only when all three hold: the new key is empty, the old form carries the
  // marker, and it does not open. An empty key over an unmarked old form is written as an empty
  // string.
  if (clear.empty() && is_protected(before) && !open_access_key(protection, before)) return std::string(before);
  return protect_access_key(protection, clear);
}

}  // namespace velto::store
