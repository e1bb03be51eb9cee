// Checking an update package's signature: a 50 MB package against the time it takes to read the
// same file twice, both measured here, the file in the page cache.
//
//   updater_verify_bench [MEGABYTES] [RUNS]
//
// The key and the signatures are made with libsodium in minisign's formats (pre-hashed "ED" and
// legacy "Ed"). Printed: the median of RUNS (default 7) of each, in the thread's CPU time (user and
// system, so a busy machine's waits count for neither side), and the ratio to the reference.
// Target: the pre-hashed check below the reference.
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/updater/minisign.h"

namespace {

namespace fs = std::filesystem;
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

std::string b64(const void* data, size_t n) {
  std::string out(sodium_base64_encoded_len(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), static_cast<const unsigned char*>(data), n, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}
std::string b64(const std::string& s) { return b64(s.data(), s.size()); }

// The base64 setting of the ".pub" file and the base64 ".minisig" text of file.
struct Signed {
  std::string pubkey, prehashed, legacy;
};

Signed sign_file(const fs::path& file) {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  const unsigned char key_id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::string key_line = "Ed" + std::string(reinterpret_cast<const char*>(key_id), 8) +
                         std::string(reinterpret_cast<const char*>(pk), sizeof pk);
  Signed out;
  out.pubkey = b64("untrusted comment: minisign public key 0807060504030201\n" + b64(key_line) + "\n");

  std::ifstream in(file, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (bool prehashed : {true, false}) {
    std::vector<unsigned char> message(content.begin(), content.end());
    if (prehashed) {
      message.assign(crypto_generichash_BYTES_MAX, 0);
      crypto_generichash(message.data(), message.size(), reinterpret_cast<const unsigned char*>(content.data()),
                         content.size(), nullptr, 0);
    }
    unsigned char sig[64];
    crypto_sign_detached(sig, nullptr, message.data(), message.size(), sk);
    const std::string comment = "timestamp:0\tfile:package.tar.gz";
    std::string global_message(reinterpret_cast<const char*>(sig), 64);
    global_message += comment;
    unsigned char global[64];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), sk);
    const std::string sig_line = std::string(prehashed ? "ED" : "Ed") +
                                 std::string(reinterpret_cast<const char*>(key_id), 8) +
                                 std::string(reinterpret_cast<const char*>(sig), 64);
    const std::string text = "untrusted comment: signature from minisign secret key\n" + b64(sig_line) +
                             "\ntrusted comment: " + comment + "\n" + b64(global, 64) + "\n";
    (prehashed ? out.prehashed : out.legacy) = b64(text);
  }
  return out;
}

void read_whole(const fs::path& file) {
  static std::vector<char> buf(1 << 20);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  while (::read(fd, buf.data(), buf.size()) > 0) {
  }
  ::close(fd);
}

template <class F>
double median_ms(int runs, F f) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const double t0 = cpu_ms();
    f();
    ms.push_back(cpu_ms() - t0);
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
  if (sodium_init() < 0) return 1;

  const fs::path file = fs::temp_directory_path() / ("velto-verify-bench-" + std::to_string(::getpid()));
  {
    std::vector<unsigned char> block(1 << 20);
    std::ofstream out(file, std::ios::binary);
    for (size_t i = 0; i < megabytes; ++i) {
      randombytes_buf(block.data(), block.size());
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    }
  }
  const Signed s = sign_file(file);
  auto key = velto::shell::updater::parse_public_key(s.pubkey);
  auto prehashed = velto::shell::updater::parse_signature(s.prehashed);
  auto legacy = velto::shell::updater::parse_signature(s.legacy);
  if (!key || !prehashed || !legacy) {
    std::fprintf(stderr, "cannot read the key or the signatures\n");
    return 1;
  }
  int failures = 0;
  read_whole(file);  // into the page cache
  const double reference = median_ms(runs, [&] {
    read_whole(file);
    read_whole(file);
  });
  const double ed = median_ms(runs, [&] { failures += !velto::shell::updater::verify_file(*key, *prehashed, file); });
  const double legacy_ms = median_ms(runs, [&] { failures += !velto::shell::updater::verify_file(*key, *legacy, file); });
  fs::remove(file);
  if (failures) {
    std::fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }

  std::printf("signature check of a %zu MB package, median of %d runs\n", megabytes, runs);
  std::printf("  reference: reading the file twice   %8.1f ms\n", reference);
  std::printf("  pre-hashed (ED, BLAKE2b-512)         %8.1f ms  ratio %.2f  (target below 1)\n", ed, ed / reference);
  std::printf("  legacy (Ed, whole file in memory)    %8.1f ms  ratio %.2f\n", legacy_ms, legacy_ms / reference);
  return 0;
}
