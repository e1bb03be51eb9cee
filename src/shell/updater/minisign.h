// minisign public keys and signatures, and the check of a file against them (Ed25519 through
// libsodium). Both the pre-hashed form ("ED": the signature covers the file's BLAKE2b-512 hash)
// and the legacy form ("Ed": it covers the file itself) are accepted; the trusted comment's own
// signature must verify too.
//
//   auto key = parse_public_key(settings.pubkey);       // base64 of the ".pub" file's text
//   auto sig = parse_signature(update.signature);       // base64 of the ".minisig" file's text
//   if (key && sig) if (auto ok = verify_file(*key, *sig, package); !ok) refuse(ok.error());
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velto::shell::updater {

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED"; false for the legacy "Ed"
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<uint8_t, 64> global_signature{};  // over signature + trusted comment
};

// Fails with "updater: the public key is not a minisign public key".
Result<MinisignPublicKey> parse_public_key(std::string_view base64_text);
// Fails with "updater: the signature is not a minisign signature".
Result<MinisignSignature> parse_signature(std::string_view base64_text);

// Ok only when the key ids match and both signatures verify. Fails with
// "updater: the package is signed with another key", "updater: the signature's trusted comment
// does not verify", "updater: the package's signature does not verify" or, when the file cannot
// be read, "updater: read package: " and the system's description.
Result<void> verify_file(const MinisignPublicKey& key, const MinisignSignature& sig, const std::filesystem::path& file);

}  // namespace velto::shell::updater
