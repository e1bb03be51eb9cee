// Checking an update package's signature: a 50 MB package against the time it takes to read the
// same file twice, both measured here, the file in the page cache.
//
//   updater_verify_bench [MEGABYTES] [RUNS]
//
// The key and the signatures are made with libsodium in minisign's formats. Printed: the median
// of RUNS (default 7) of each, in the thread's CPU time (user and system, so a busy machine's
// waits count for neither side), and the ratio to the reference. Target: the pre-hashed check
// below the reference. A signature in the legacy form ("Ed", over the whole file) is refused
// when it is read, before the package is opened.
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "minisign_signer.h"
#include "shell/updater/minisign.h"
#include "shell/updater/updater.h"

namespace {

namespace fs = std::filesystem;
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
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
  namespace updater = velto::shell::updater;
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
  const velto::bench::MinisignSigner signer;
  const std::string comment = updater::release_comment("0.2.0");
  auto key = updater::parse_public_key(signer.pubkey());
  auto prehashed = updater::parse_signature(signer.sign(velto::bench::file_hash(file), comment));
  std::vector<unsigned char> content(1024, 'v');
  auto legacy = updater::parse_signature(signer.sign(content, comment, "Ed"));
  if (!key || !prehashed || legacy) {
    std::fprintf(stderr, "the key or the pre-hashed signature is refused, or the legacy one is accepted\n");
    fs::remove(file);
    return 1;
  }
  int failures = 0;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  read_whole(file);  // into the page cache
  const double reference = median_ms(runs, [&] {
    read_whole(file);
    read_whole(file);
  });
  const double ed = median_ms(runs, [&] { failures += !updater::verify_file(*key, *prehashed, fd); });
  ::close(fd);
  fs::remove(file);
  if (failures) {
    std::fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }

  std::printf("signature check of a %zu MB package, median of %d runs\n", megabytes, runs);
  std::printf("  reference: reading the file twice   %8.1f ms\n", reference);
  std::printf("  pre-hashed (ED, BLAKE2b-512)         %8.1f ms  ratio %.2f  (target below 1)\n", ed, ed / reference);
  std::printf("  legacy (Ed): refused when read: %s\n", legacy.error().c_str());
  return 0;
}
