/*
 * Parses minisign public keys and signatures from base64-wrapped text and verifies a file against
 * them with libsodium. Both parsers decode the outer base64, split the result into lines and
 * decode the fixed-size binary lines into arrays. verify_file first checks the key id and the
 * global signature over the signature bytes plus the trusted comment, then checks the Ed25519
 * signature over the file's BLAKE2b-512 hash.
 */
#include "shell/updater/minisign.h"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/fs/os_error.h"
#include "platform/protect/base64.h"

namespace velto::shell::updater {

namespace {

constexpr const char* kBadKey = "updater: the public key is not a minisign public key";
constexpr const char* kBadSignature = "updater: the signature is not a minisign signature";

// The function-local static runs sodium_init exactly once, even when several threads arrive at the
// same time; its result is not looked at.
void init_sodium() {
  static const int once = sodium_init();
  (void)once;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::optional<std::vector<uint8_t>> base64_decode(std::string_view text) {
  auto bytes = platform::protect::base64_decode(trim(text));
  if (!bytes) return std::nullopt;
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

// Splits on '\n' and drops a '\r' before it. Trailing empty lines are removed so that a final
// newline does not add a line. For example, "a\r\nb\n\n" gives ["a", "b"], while empty lines in
// the middle are kept.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// The caller has already checked in's size, so N bytes from at are always inside it.
template <size_t N>
void copy_to(std::array<uint8_t, N>& out, const std::vector<uint8_t>& in, size_t at) {
  std::memcpy(out.data(), in.data() + at, N);
}

std::string os_error() { return platform::fs::os_message(errno); }

// The file's BLAKE2b-512 hash, read piece by piece from its start.
Result<std::array<uint8_t, crypto_generichash_BYTES_MAX>> file_hash(int fd) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<uint8_t> buf(1 << 20);
  off_t at = 0;
  while (true) {
    const ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err("updater: read package: " + os_error());
    if (n == 0) break;
    crypto_generichash_update(&state, buf.data(), static_cast<size_t>(n));
    at += n;
  }
  std::array<uint8_t, crypto_generichash_BYTES_MAX> out{};
  crypto_generichash_final(&state, out.data(), out.size());
  return out;
}

}  // namespace

Result<MinisignPublicKey> parse_public_key(std::string_view base64_text) {
  init_sodium();
  const auto file = base64_decode(base64_text);
  if (!file) return err(kBadKey);
  const auto lines = lines_of(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  // A comment line, then the key line: "Ed", the key id and the Ed25519 key.
  if (lines.size() != 2 || !lines[0].starts_with("untrusted comment:")) return err(kBadKey);
  const auto raw = base64_decode(lines[1]);
  // The decoded key line must be exactly 42 bytes: the two marker bytes, an 8-byte key id at
  // offset 2 and a 32-byte key at offset 10.
  if (!raw || raw->size() != 2 + 8 + 32 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return err(kBadKey);
  MinisignPublicKey key;
  copy_to(key.key_id, *raw, 2);
  copy_to(key.key, *raw, 10);
  return key;
}

// Four lines are required: an untrusted comment, the signature line, the trusted comment and the
// base64 global signature.
Result<MinisignSignature> parse_signature(std::string_view base64_text) {
  init_sodium();
  const auto file = base64_decode(base64_text);
  if (!file) return err(kBadSignature);
  const auto lines = lines_of(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrusted))
    return err(kBadSignature);
  const auto raw = base64_decode(lines[1]);
  // The signature line must be 74 bytes: two marker bytes, an 8-byte key id at offset 2 and a
  // 64-byte signature at offset 10. A second marker byte of 'd' gets its own refusal text.
  if (!raw || raw->size() != 2 + 8 + 64 || (*raw)[0] != 'E' || ((*raw)[1] != 'D' && (*raw)[1] != 'd'))
    return err(kBadSignature);
  if ((*raw)[1] == 'd') return err("updater: the signature is in minisign's legacy form, which is not accepted");
  const auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return err(kBadSignature);
  MinisignSignature sig;
  copy_to(sig.key_id, *raw, 2);
  copy_to(sig.signature, *raw, 10);
  // The text after "trusted comment: " is kept exactly, since it is part of what the global
  // signature covers.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_to(sig.global_signature, *global, 0);
  return sig;
}

Result<void> verify_trusted_comment(const MinisignPublicKey& key, const MinisignSignature& sig) {
  init_sodium();
  if (key.key_id != sig.key_id) return err("updater: the package is signed with another key");
  // The global signature covers the 64 signature bytes followed by the trusted comment, so this
  // message is built in that order.
  std::vector<uint8_t> comment_message(sig.signature.begin(), sig.signature.end());
  comment_message.insert(comment_message.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), comment_message.data(), comment_message.size(),
                                  key.key.data()) != 0)
    return err("updater: the signature's trusted comment does not verify");
  return ok();
}

// The trusted comment is checked before the file is read, so a wrong key or comment fails without
// hashing the whole file.
Result<void> verify_file(const MinisignPublicKey& key, const MinisignSignature& sig, int fd) {
  VELTO_TRY_VOID(verify_trusted_comment(key, sig));
  VELTO_TRY(hash, file_hash(fd));
  // The file signature is over the 64-byte hash, not the file's bytes.
  if (crypto_sign_verify_detached(sig.signature.data(), hash.data(), hash.size(), key.key.data()) != 0)
    return err("updater: the package's signature does not verify");
  return ok();
}

}  // namespace velto::shell::updater
