// A minisign key pair and signatures in minisign's formats, made with libsodium, for the
// updater's benchmarks (no minisign tool needed). The signed file is read piece by piece.
#pragma once

#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velto::bench {

inline std::string b64(const void* data, size_t n) {
  std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), static_cast<const unsigned char*>(data), n, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}
inline std::string b64(const std::string& s) { return b64(s.data(), s.size()); }

class MinisignSigner {
 public:
  MinisignSigner() {
    crypto_sign_keypair(pk_, sk_);
    const std::string key_line = "Ed" + id() + std::string(reinterpret_cast<const char*>(pk_), sizeof pk_);
    pubkey_ = b64("untrusted comment: minisign public key 0807060504030201\n" + b64(key_line) + "\n");
  }

  // The base64 setting of the ".pub" file.
  const std::string& pubkey() const { return pubkey_; }

  // The base64 ".minisig" text signing message with this trusted comment. For minisign's
  // pre-hashed form ("ED") the message is the file's BLAKE2b-512 hash; for the legacy form ("Ed")
  // it is the file itself. Another algorithm text relabels the signature without changing it.
  std::string sign(const std::vector<unsigned char>& message, const std::string& comment,
                   const std::string& algorithm = "ED") const {
    unsigned char sig[64];
    crypto_sign_detached(sig, nullptr, message.data(), message.size(), sk_);
    std::string global_message(reinterpret_cast<const char*>(sig), 64);
    global_message += comment;
    unsigned char global[64];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), sk_);
    const std::string sig_line = algorithm + id() + std::string(reinterpret_cast<const char*>(sig), 64);
    return b64("untrusted comment: signature from minisign secret key\n" + b64(sig_line) +
               "\ntrusted comment: " + comment + "\n" + b64(global, 64) + "\n");
  }

 private:
  static std::string id() { return std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8); }

  unsigned char pk_[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk_[crypto_sign_SECRETKEYBYTES];
  std::string pubkey_;
};

// The BLAKE2b-512 hash of a file, read piece by piece.
inline std::vector<unsigned char> file_hash(const std::filesystem::path& file) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::ifstream in(file, std::ios::binary);
  std::vector<char> buf(1 << 20);
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buf.data()),
                              static_cast<size_t>(in.gcount()));
  std::vector<unsigned char> out(crypto_generichash_BYTES_MAX);
  crypto_generichash_final(&state, out.data(), out.size());
  return out;
}

}  // namespace velto::bench
