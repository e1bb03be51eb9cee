// SHA-1 fed in pieces gives the digest of the whole, for the vectors of FIPS 180 and a real file.
#include "platform/digest/sha1.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace velto::platform::digest {
namespace {

// Feeds the bytes in slices of size piece; the last slice may be shorter. An empty input feeds
// nothing at all.
std::string sha1_in_pieces(std::string_view bytes, size_t piece) {
  Sha1 sum;
  for (size_t at = 0; at < bytes.size(); at += piece) sum.update(bytes.substr(at, piece));
  return sum.hex_digest();
}

TEST(Sha1, PublishedVectorsWholeAndInPieces) {
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases) {
    // Pieces below, at and above 64 bytes, SHA-1's block size, so the buffering across block edges
    // is exercised.
    for (size_t piece : {size_t{1}, size_t{63}, size_t{64}, size_t{65536}}) {
      // One-byte pieces are skipped for the million-byte input.
      if (piece == 1 && c.input.size() > 1000) continue;
      EXPECT_EQ(sha1_in_pieces(c.input, piece), c.digest) << c.input.size() << " bytes in pieces of " << piece;
    }
  }
}

TEST(Sha1, TheTestModelAsCMakeComputesIt) {
  const char* dir = std::getenv("VELTO_TESTDATA");
  ASSERT_NE(dir, nullptr);
  // The file is read whole and then hashed in 16 KiB pieces.
  const std::string bytes = testing::read_file(std::filesystem::path(dir) / "for-tests-ggml-tiny.bin");
  ASSERT_FALSE(bytes.empty());
  // The expected digest comes from a macro given at build time.
  EXPECT_EQ(sha1_in_pieces(bytes, 16384), VELTO_TEST_MODEL_SHA1);
}

TEST(Sha1, EndsOnce) {
  Sha1 sum;
  sum.update("abc");
  EXPECT_EQ(sum.hex_digest(), "a9993e364706816aba3e25717850c26c9cd0d89d");
  sum.update("more");
  // After hex_digest, further updates are not hashed, and a second call answers an empty string.
  EXPECT_EQ(sum.hex_digest(), "");  // matches no published digest
}

}  // namespace
}  // namespace velto::platform::digest
