// What the digest check adds to a model download, measured in one run on this machine:
//   SHA-1 of a 256 MiB buffer in 64 KiB pieces (the check alone)
//   the same body fetched from a loopback repository and written to disk, without the check
//     (the HTTP layer's chunks into a temporary file, flushed: the download alone)
//   download_model of that body, which computes the digest as the chunks arrive
// and scales the first two to the published model sizes. Loopback is far faster than any real
// repository, so the share printed is an upper bound of what a user's download pays.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "best_time.h"
#include "platform/digest/sha1.h"
#include "platform/fs/output_file.h"
#include "platform/http/http_client.h"
#include "support/headless_shell.h"
#include "support/temp_folder.h"
#include "transcribe/model_download.h"

namespace {

namespace fs = std::filesystem;

std::string sha1_of(const std::string& body) {
  velto::platform::digest::Sha1 sum;
  for (size_t at = 0; at < body.size(); at += 64 * 1024) sum.update(std::string_view(body).substr(at, 64 * 1024));
  return sum.hex_digest();
}

}  // namespace

int main() {
  constexpr size_t kBody = size_t{256} << 20;
  std::string body(kBody, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 2654435761u) >> 13);

  std::string digest;
  const double sha1_ms = best_ms(3, [&] { digest = sha1_of(body); });

  httplib::Server server;
  server.Get("/ggml-base.bin", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(
        body.size(), "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink& sink) {
          return sink.write(body.data() + offset, std::min<size_t>(64 * 1024, body.size() - offset));
        });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  velto::testing::TempFolder tmp;
  fs::create_directories(tmp.path() / "models");
  bool plain_ok = true;
  const double plain_ms = best_ms(3, [&] {
    velto::platform::http::Request req{.method = "GET", .url = base + "/ggml-base.bin?download=true"};
    auto res = velto::platform::http::send(std::move(req));
    auto file = velto::platform::fs::OutputFile::create_unique(tmp.path() / "models", "plain.", ".part");
    if (!res || !file) {
      plain_ok = false;
      return;
    }
    size_t got = 0;
    while (true) {
      auto chunk = (*res)->chunk();
      if (!chunk || !*chunk) break;
      got += (*chunk)->size();
      if (!file->write(**chunk)) plain_ok = false;
    }
    plain_ok = plain_ok && got == kBody && file->finish();
  });

  velto::shell::HeadlessShell app{tmp.path()};
  const velto::transcribe::ModelDigest accepted[] = {{"base", digest}};
  const velto::transcribe::ModelSource source{.base_url = base, .digests = accepted};
  bool checked_ok = true;
  const double checked_ms = best_ms(3, [&] {
    fs::remove(tmp.path() / "models" / "ggml-base.bin");
    checked_ok = checked_ok && velto::transcribe::download_model(app, "base", source);
  });
  server.stop();
  serving.join();
  if (!plain_ok || !checked_ok) {
    std::fprintf(stderr, "a download failed\n");
    return 1;
  }

  const double mib = static_cast<double>(kBody) / (1 << 20);
  std::printf("SHA-1 alone        %8.1f ms for %.0f MiB  (%6.0f MiB/s)\n", sha1_ms, mib, mib / sha1_ms * 1000);
  std::printf("download alone     %8.1f ms for %.0f MiB  (%6.0f MiB/s, loopback, written and flushed)\n", plain_ms, mib,
              mib / plain_ms * 1000);
  std::printf("download_model     %8.1f ms for %.0f MiB  ratio %.2f against the download alone\n", checked_ms, mib,
              checked_ms / plain_ms);
  std::printf("\n%-9s %14s %18s %16s %8s\n", "model", "bytes", "download alone ms", "SHA-1 added ms", "share");
  const struct {
    const char* name;
    double bytes;
  } models[] = {
      {"tiny", 77691713}, {"base", 147951465}, {"small", 487601967}, {"medium", 1533763059}, {"large-v3", 3095033483}};
  for (const auto& m : models) {
    const double scale = m.bytes / static_cast<double>(kBody);
    std::printf("%-9s %14.0f %18.0f %16.0f %7.1f%%\n", m.name, m.bytes, plain_ms * scale, sha1_ms * scale,
                100 * sha1_ms / plain_ms);
  }
  return 0;
}
