// The updater against a hostile update server on loopback: each package below must be refused,
// leave nothing in the temporary folder and cost little memory however large it is.
//
//   updater_hostile_server_bench [MEGABYTES]
//
// Cases: a server that sends a package without end (its length unannounced, and 512 MiB
// announced), a package of MEGABYTES (default 200) whose signature's algorithm bytes were changed
// from "ED" to "Ed", the same package signed for an older release and offered as newer, the
// package with one byte changed, and the package verified but not a tarball. Printed per case:
// the refusal, the bytes received, the time, the peak resident memory (VmHWM, reset before each
// case), its growth over the resident memory at the case's start and that growth as a share of
// the package's size (the reference: holding the package in memory makes it 1 or more), and
// the entries left in the temporary folder. Target: every case refused, the share far below 1,
// nothing left.
#include <fcntl.h>
#include <sodium.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/build_config.h"
#include "minisign_signer.h"
#include "shell/updater/updater.h"
#include "support/endless_reply.h"
#include "support/loopback.h"

namespace {

namespace fs = std::filesystem;
namespace updater = velto::shell::updater;

// From /proc/self/status, in MiB.
double status_mb(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field)) return std::strtod(line.c_str() + std::strlen(field), nullptr) / 1024.0;
  return 0;
}

// Starts a new peak at the current resident memory.
bool reset_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return out.good();
}

constexpr size_t kBlock = 64 * 1024;

// The package's bytes: a random block, each repetition marked with its index.
class GeneratedPackage {
 public:
  explicit GeneratedPackage(uint64_t size) : size_(size), block_(kBlock) {
    randombytes_buf(block_.data(), block_.size());
  }
  uint64_t size() const { return size_; }
  std::string piece(uint64_t offset, size_t length) const {
    std::string out(length, '\0');
    for (size_t i = 0; i < length; ++i) {
      const uint64_t at = offset + i;
      out[i] = static_cast<char>(block_[at % kBlock] ^ static_cast<unsigned char>(at / kBlock));
    }
    return out;
  }
  // The BLAKE2b-512 hash of its bytes, with the byte at changed_at (if below size) flipped.
  std::vector<unsigned char> hash(uint64_t changed_at = UINT64_MAX) const {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    for (uint64_t at = 0; at < size_; at += kBlock) {
      std::string p = piece(at, static_cast<size_t>(std::min<uint64_t>(kBlock, size_ - at)));
      if (changed_at >= at && changed_at < at + p.size()) p[changed_at - at] ^= 1;
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(p.data()), p.size());
    }
    std::vector<unsigned char> out(crypto_generichash_BYTES_MAX);
    crypto_generichash_final(&state, out.data(), out.size());
    return out;
  }

 private:
  uint64_t size_;
  std::vector<unsigned char> block_;
};

}  // namespace

int main(int argc, char** argv) {
  const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200;
  if (sodium_init() < 0) return 1;

  // A temporary folder of the run's own, which must stay empty, and an executable to replace.
  std::string pattern = (fs::temp_directory_path() / "velto-hostile-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path root = pattern;
  const fs::path temp = root / "tmp";
  fs::create_directory(temp);
  ::setenv("TMPDIR", temp.c_str(), 1);
  const fs::path executable = root / "velto";
  fs::copy_file("/bin/true", executable);

  const GeneratedPackage package(megabytes << 20);
  velto::testing::HttpServer server;
  server.server().Get("/velto.tar.gz", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(package.size(), "application/gzip",
                             [&](size_t offset, size_t length, httplib::DataSink& sink) {
                               const std::string p = package.piece(offset, std::min(length, kBlock));
                               return sink.write(p.data(), p.size());
                             });
  });
  server.start();
  velto::testing::EndlessReplyServer unannounced("", velto::testing::EndlessReplyServer::Length::Unannounced);
  velto::testing::EndlessReplyServer announced("", velto::testing::EndlessReplyServer::Length::Announced);

  const velto::bench::MinisignSigner signer;
  const std::string comment = updater::release_comment("0.2.0");
  const auto hash = package.hash();
  updater::Config config;
  config.pubkey = signer.pubkey();
  config.current_version = velto::kVersion;
  config.executable = executable;

  struct Case {
    std::string name, url, signature, expected;
    uint64_t size;  // of the package the server offers
  };
  const std::string size = std::to_string(megabytes) + " MiB";
  const std::vector<Case> cases = {
      {"endless package, length unannounced", unannounced.base() + "/velto.tar.gz", signer.sign(hash, comment),
       "updater: the package is larger than 256 MiB", velto::testing::EndlessReplyServer::kBodySize},
      {"endless package, 512 MiB announced", announced.base() + "/velto.tar.gz", signer.sign(hash, comment),
       "updater: the package is larger than 256 MiB", velto::testing::EndlessReplyServer::kBodySize},
      {size + " package, \"ED\" changed to \"Ed\"", server.base() + "/velto.tar.gz", signer.sign(hash, comment, "Ed"),
       "updater: the signature is in minisign's legacy form, which is not accepted", package.size()},
      {size + " package of 0.1.30 offered as 0.2.0", server.base() + "/velto.tar.gz",
       signer.sign(hash, updater::release_comment("0.1.30")),
       "updater: the package's signature does not name version 0.2.0", package.size()},
      {size + " package, one byte changed", server.base() + "/velto.tar.gz",
       signer.sign(package.hash(package.size() / 2), comment), "updater: the package's signature does not verify",
       package.size()},
      {size + " package, signed, not a tarball", server.base() + "/velto.tar.gz", signer.sign(hash, comment),
       "updater: the package is not a readable tarball", package.size()},
  };

  std::printf("a hostile update server on loopback; peak resident memory reset before each case\n");
  std::printf("  %-44s %11s %8s %10s %10s %7s %5s\n", "case", "received", "time", "peak RSS", "growth", "share",
              "left");
  int faults = 0;
  for (const Case& c : cases) {
    const updater::Update update{
        .version = "0.2.0", .current_version = velto::kVersion, .url = c.url, .signature = c.signature};
    if (!reset_peak()) {
      std::fprintf(stderr, "cannot reset the peak resident memory\n");
      return 1;
    }
    const double start_mb = status_mb("VmRSS:");
    uint64_t received = 0;
    const auto t0 = std::chrono::steady_clock::now();
    auto done = updater::download_and_install(config, update, [&](const updater::DownloadEvent& e) {
      if (e.kind == updater::DownloadEvent::Kind::Progress) received += *e.length;
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double peak_mb = status_mb("VmHWM:");
    const size_t left = std::distance(fs::directory_iterator(temp), fs::directory_iterator());
    const bool refused = !done && done.error().starts_with(c.expected);
    faults += !refused || left != 0;
    const double growth = peak_mb - start_mb;
    std::printf("  %-44s %7.1f MiB %6.2f s %6.1f MiB %6.1f MiB %7.4f %5zu  %s\n", c.name.c_str(), received / 1048576.0,
                seconds, peak_mb, growth, growth / (static_cast<double>(c.size) / 1048576.0), left,
                refused ? "refused" : ("NOT AS EXPECTED: " + (done ? std::string("installed") : done.error())).c_str());
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return faults == 0 ? 0 : 1;
}
