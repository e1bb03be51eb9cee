// Timings of the network room, each against a reference measured in the same run:
//   encode_wav of 60 s of audio   vs a bare scale-and-store loop into a fresh buffer (no clamping)
//   a 64 MiB body read through the HTTP layer's chunk()   vs one plain libcurl easy transfer
// Prints best-of-N times and their ratio. The WAV reference is a floor (no clamping, no NaN
// check), so its target is looser: within 5x; the download within 1.2x of plain libcurl.
#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "best_time.h"
#include "platform/http/http_client.h"
#include "transcribe/wav_encoder.h"

namespace {

void report(const char* what, double ours, double reference, double target) {
  std::printf("%-34s ours %9.3f ms  reference %9.3f ms  ratio %.2f (target <= %.2f)\n", what, ours, reference,
              ours / reference, target);
}

size_t discard(char*, size_t size, size_t n, void* total) {
  *static_cast<size_t*>(total) += size * n;
  return size * n;
}

}  // namespace

int main() {
  // 60 s of a tone with some out-of-range peaks.
  std::vector<float> samples(60 * 16000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = 1.2f * static_cast<float>(std::sin(i * 0.05));
  volatile size_t sink = 0;
  const double wav = best_ms(20, [&] { sink = sink + velto::transcribe::encode_wav(samples).size(); });
  const double wav_ref = best_ms(20, [&] {
    std::vector<int16_t> plain(samples.size());  // a fresh buffer, as encode_wav must return one
    for (size_t i = 0; i < samples.size(); ++i) plain[i] = static_cast<int16_t>(samples[i] * 32767.0f);
    sink = sink + plain[samples.size() / 2];
  });
  report("encode_wav, 60 s", wav, wav_ref, 5.0);

  const std::string body(64 << 20, 'm');
  httplib::Server server;
  server.Get("/model", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/octet-stream");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread t([&] { server.listen_after_bind(); });
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/model";

  size_t got = 0;
  const double ours = best_ms(5, [&] {
    auto res = velto::platform::http::send({.url = url});
    if (!res) return;
    while (true) {
      auto c = (*res)->chunk();
      if (!c || !*c) break;
      got += (*c)->size();
    }
  });
  size_t ref_got = 0;
  const double ref = best_ms(5, [&] {
    CURL* e = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &ref_got);
    curl_easy_perform(e);
    curl_easy_cleanup(e);
  });
  server.stop();
  t.join();
  if (got != 5 * body.size() || ref_got != 5 * body.size()) {
    std::fprintf(stderr, "download incomplete: %zu / %zu\n", got, ref_got);
    return 1;
  }
  report("64 MiB body over loopback", ours, ref, 1.2);
  return 0;
}
