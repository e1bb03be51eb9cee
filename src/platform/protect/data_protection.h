// Per-user data protection: seals small secrets (the access keys of the settings file) so that
// only the same user can open them again. The store sees only this interface.
//
//   auto dp = user_data_protection(data_dir / "protection.key");
//   auto blob = dp->protect("sk-123");        // Result<std::string>, opaque bytes
//   auto clear = dp->unprotect(*blob);        // Result<std::string>, "sk-123"
//
// Thread-safety: every member may be called from any thread. Nothing here ever shows a prompt.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velto::platform::protect {

class DataProtection {
 public:
  virtual ~DataProtection() = default;
  // Seals the bytes for the current user. Fails with a text when no key can be had.
  virtual Result<std::string> protect(std::string_view clear) = 0;
  // Opens a blob made by protect. Fails when it was sealed for another user, or is damaged, with
  // why for each place a key is kept: "secret service: not available: ...; key file: damaged
  // (33 bytes, a key is 32)". The text never holds a key or the value.
  virtual Result<std::string> unprotect(std::string_view blob) = 0;
};

// The user's protection: values sealed with XChaCha20-Poly1305 under a random per-user key. The key
// lives in the Secret Service; where none answers (or its collection is locked), in key_file,
// readable by the user alone. One shared instance per key file.
std::shared_ptr<DataProtection> user_data_protection(const std::filesystem::path& key_file);

}  // namespace velto::platform::protect
