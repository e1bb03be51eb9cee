/*
 * Seals values with XChaCha20-Poly1305 under a 32-byte SealKey, tying each blob to a fixed context
 * string passed as associated data. seal writes a version byte, a fresh random nonce and then the
 * ciphertext with its tag. open_sealed checks length and version before it decrypts that layout.
 * Each entry point that needs randomness or the cipher starts libsodium first and aborts the
 * process if it cannot.
 */
#include "platform/protect/sealed_box.h"

#include <sodium.h>

#include <cstdlib>

namespace velto::platform::protect {

namespace {

// Written as each blob's first byte. open_sealed refuses any other value as "not a sealed value".
constexpr unsigned char kVersion = 1;
// Binds blobs to this use, so a blob made for another purpose under the same key never opens.
constexpr std::string_view kContext = "app.karnu.velto access key";

void need_sodium() {
  if (sodium_init() < 0) std::abort();  // no safe way on without a random source
}

}  // namespace

// sodium_memzero is a wipe the compiler does not remove. Copying is defaulted, so each copy wipes
// its own bytes when it goes.
SealKey::~SealKey() { sodium_memzero(key_.data(), key_.size()); }

SealKey SealKey::random() {
  need_sodium();
  SealKey k;
  crypto_aead_xchacha20poly1305_ietf_keygen(k.key_.data());
  return k;
}

Result<SealKey> SealKey::from_bytes(std::string_view bytes) {
  if (bytes.size() != kSize) return err("a key must be " + std::to_string(kSize) + " bytes");
  SealKey k;
  for (size_t i = 0; i < kSize; ++i) k.key_[i] = static_cast<unsigned char>(bytes[i]);
  return k;
}

std::string seal(const SealKey& key, std::string_view clear) {
  need_sodium();
  constexpr size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  // Sized for the whole layout: a 5-byte value gives 1 + 24 + 5 + 16 = 46 bytes.
  std::string blob(1 + kNonce + clear.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  auto* out = reinterpret_cast<unsigned char*>(blob.data());
  out[0] = kVersion;
  // A new nonce for each seal, so sealing the same value twice gives different blobs.
  randombytes_buf(out + 1, kNonce);
  unsigned long long len = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      out + 1 + kNonce, &len, reinterpret_cast<const unsigned char*>(clear.data()), clear.size(),
      reinterpret_cast<const unsigned char*>(kContext.data()), kContext.size(), nullptr, out + 1, key.data());
  // Keeps what the cipher reported, which is the value's size plus the tag.
  blob.resize(1 + kNonce + len);
  return blob;
}

Result<std::string> open_sealed(const SealKey& key, std::string_view blob) {
  need_sodium();
  constexpr size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  constexpr size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
  const auto* in = reinterpret_cast<const unsigned char*>(blob.data());
  // The shortest valid blob, holding an empty value, is 1 + 24 + 16 = 41 bytes. Shorter blobs, or
  // a different first byte, fail before any decryption.
  if (blob.size() < 1 + kNonce + kTag || in[0] != kVersion) return err("not a sealed value");
  std::string clear(blob.size() - 1 - kNonce - kTag, '\0');
  unsigned long long len = 0;
  // The ciphertext handed over starts after the nonce and includes the tag. A wrong key, a changed
  // byte or another context all fail the same tag check.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(clear.data()), &len, nullptr, in + 1 + kNonce, blob.size() - 1 - kNonce,
          reinterpret_cast<const unsigned char*>(kContext.data()), kContext.size(), in + 1, key.data()) != 0)
    return err("the value does not open under this user's key");
  clear.resize(len);
  return clear;
}

}  // namespace velto::platform::protect
