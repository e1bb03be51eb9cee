// Sealing with XChaCha20-Poly1305 (libsodium). A blob is one version byte, the 24-byte random
// nonce and the ciphertext with its 16-byte tag.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velto::platform::protect {

// A 32-byte key, wiped when it goes.
class SealKey {
 public:
  static constexpr size_t kSize = 32;
  SealKey() = default;
  SealKey(const SealKey&) = default;
  SealKey& operator=(const SealKey&) = default;
  ~SealKey();
  static SealKey random();
  // Exactly kSize bytes, or an error.
  static Result<SealKey> from_bytes(std::string_view bytes);
  std::string_view bytes() const { return {reinterpret_cast<const char*>(key_.data()), key_.size()}; }
  const unsigned char* data() const { return key_.data(); }
  friend bool operator==(const SealKey& a, const SealKey& b) { return a.key_ == b.key_; }

 private:
  std::array<unsigned char, kSize> key_{};
};

std::string seal(const SealKey& key, std::string_view clear);
// Fails when the blob was not sealed under this key or was changed.
Result<std::string> open_sealed(const SealKey& key, std::string_view blob);

}  // namespace velto::platform::protect
