/*
 * Computes SipHash-1-3 with both keys zero and turns the hash into the installation's device id.
 * siphash13 feeds the input as 8-byte little-endian words, one compression round each, then one
 * last word that holds the remaining bytes and the length, then three finalization rounds.
 * derive_device_id appends a 0xFF byte, hashes the result and formats the low 48 bits.
 */
#include "store/device_id.h"

#include <cstdio>

namespace velto::store {

namespace {

// b must lie between 1 and 63, since a shift by 64 is undefined; round uses only 13, 16, 17, 21
// and 32.
inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  // Both keys are zero, so the key words drop out of the usual initialisation.
  uint64_t v0 = 0x736f6d6570736575ULL;
  uint64_t v1 = 0x646f72616e646f6dULL;
  uint64_t v2 = 0x6c7967656e657261ULL;
  uint64_t v3 = 0x7465646279746573ULL;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void compress(uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

}  // namespace

uint64_t siphash13(std::string_view bytes) {
  SipState s;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t m = 0;
    // The bytes are assembled little-endian by hand, so the hash does not depend on the host's
    // byte order.
    for (int k = 0; k < 8; ++k) m |= static_cast<uint64_t>(p[i + k]) << (8 * k);
    s.compress(m);
  }
  // The top byte holds the length mod 256 and the rest holds the leftover bytes. For example, 11
  // input bytes leave 3 here, under a top byte of 0x0b.
  uint64_t last = static_cast<uint64_t>(n & 0xff) << 56;
  for (size_t k = 0; i + k < n; ++k) last |= static_cast<uint64_t>(p[i + k]) << (8 * k);
  s.compress(last);
  // The xor into v2 starts finalization, which then runs three rounds.
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::string derive_device_id(std::string_view text) {
  std::string bytes(text);
  bytes.push_back(static_cast<char>(0xFF));
  // The mask keeps 48 bits, so %012llx always writes exactly 12 digits. "dev-", the 12 digits and
  // the terminating NUL fit in 24 bytes.
  const uint64_t h = siphash13(bytes) & 0xFFFFFFFFFFFFULL;
  char buf[24];
  std::snprintf(buf, sizeof buf, "dev-%012llx", static_cast<unsigned long long>(h));
  return buf;
}

}  // namespace velto::store
