/*
 * Computes SHA-1 through OpenSSL's EVP digest interface: the constructor starts the context,
 * update feeds it, and hex_digest finalizes it once. The failed and finished flags are shared by
 * every step, so after any failing call or a finished digest, updates are ignored and the digest
 * is empty.
 */
#include "platform/digest/sha1.h"

#include <openssl/evp.h>

namespace velto::platform::digest {

struct Sha1::State {
  EVP_MD_CTX* ctx = nullptr;
  bool failed = false;
  bool finished = false;
};

Sha1::Sha1() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  state_->failed = state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, EVP_sha1(), nullptr) != 1;
}

Sha1::~Sha1() { EVP_MD_CTX_free(state_->ctx); }

void Sha1::update(std::string_view bytes) {
  if (state_->failed || state_->finished || bytes.empty()) return;
  if (EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()) != 1) state_->failed = true;
}

std::string Sha1::hex_digest() {
  if (state_->failed || state_->finished) return "";
  state_->finished = true;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // A length other than 20 also counts as failure, so the output is exactly 40 hex digits or
  // empty.
  if (EVP_DigestFinal_ex(state_->ctx, md, &len) != 1 || len != 20) {
    state_->failed = true;
    return "";
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * len);
  for (unsigned i = 0; i < len; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 15];
  }
  return out;
}

}  // namespace velto::platform::digest
