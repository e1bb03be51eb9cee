// minisign public keys and signatures, and the check of a package against them (Ed25519 through
// libsodium). Only the pre-hashed form ("ED": the signature covers the file's BLAKE2b-512 hash,
// read piece by piece) is accepted. The legacy form ("Ed") covers the file itself and could only
// be checked with the whole package in memory; the trusted comment's signature does not cover
// the algorithm bytes, so a pre-hashed signature relabelled "Ed" must not get that far.
//
//   auto key = parse_public_key(settings.pubkey);       // base64 of the ".pub" file's text
//   auto sig = parse_signature(update.signature);       // base64 of the ".minisig" file's text
//   if (key && sig) if (auto ok = verify_file(*key, *sig, package_fd); !ok) refuse(ok.error());
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velto::shell::updater {

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct MinisignSignature {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};         // over the file's BLAKE2b-512 hash
  std::string trusted_comment;                 // the text after "trusted comment: "
  std::array<uint8_t, 64> global_signature{};  // over signature + trusted comment
};

// Fails with "updater: the public key is not a minisign public key".
Result<MinisignPublicKey> parse_public_key(std::string_view base64_text);
// Fails with "updater: the signature is not a minisign signature", or with "updater: the
// signature is in minisign's legacy form, which is not accepted".
Result<MinisignSignature> parse_signature(std::string_view base64_text);

// Ok when the key ids match and the trusted comment's signature verifies: what can be checked
// before the package is fetched. Fails with "updater: the package is signed with another key" or
// "updater: the signature's trusted comment does not verify".
Result<void> verify_trusted_comment(const MinisignPublicKey& key, const MinisignSignature& sig);

// verify_trusted_comment, then the signature of the file open at fd, read from its start.
// Fails with its texts, "updater: the package's signature does not verify" or, when the file
// cannot be read, "updater: read package: " and the system's description.
Result<void> verify_file(const MinisignPublicKey& key, const MinisignSignature& sig, int fd);

}  // namespace velto::shell::updater
