/*
 * Checks that the default microphone can be opened. probe_microphone builds a stream whose
 * callback discards every block, plays it for 250 ms and closes it. request_microphone runs that
 * probe on the task pool and delivers the answer through a callback.
 */
#include "audio/microphone_probe.h"

#include <chrono>
#include <exception>
#include <thread>

#include "base/diagnostic_line.h"
#include "platform/tasks/task_pool.h"

namespace velto::audio {
namespace {

using platform::audio::AudioHost;
using platform::audio::DataCallback;
using platform::audio::SampleFormat;

constexpr auto kProbeTime = std::chrono::milliseconds(250);

// Turns any exception from the probe into an error result, so done is always called with an
// answer.
Result<void> run_guarded(AudioHost& host) {
  try {
    return probe_microphone(host);
  } catch (const std::exception& e) {
    return err(std::string("blocking task failed: ") + e.what());
  } catch (...) {
    return err("blocking task failed");
  }
}

}  // namespace

void on_probe_stream_error(const std::string& description) {
  write_diagnostic("[audio] probe stream error: " + description);
}

Result<void> probe_microphone() { return probe_microphone(platform::audio::default_audio_host()); }

Result<void> probe_microphone(AudioHost& host) {
  auto device = host.default_input_device();
  if (!device) return err("no default input device");
  auto config = host.default_input_config(*device);
  if (!config) return err("default_input_config: " + config.error());

  // The callback must match the device's sample format even though the data is thrown away.
  DataCallback discard;
  switch (config->format) {
    case SampleFormat::I16: discard = std::function<void(std::span<const int16_t>)>([](auto) {}); break;
    case SampleFormat::U16: discard = std::function<void(std::span<const uint16_t>)>([](auto) {}); break;
    case SampleFormat::F32: discard = std::function<void(std::span<const float>)>([](auto) {}); break;
    default:
      return err("unsupported sample format: " + std::string(platform::audio::sample_format_name(config->format)));
  }

  auto built = host.build_input_stream(*device, *config, std::move(discard), on_probe_stream_error);
  if (!built) return err("build_input_stream: " + built.error());
  std::unique_ptr<platform::audio::InputStream> stream = std::move(*built);
  if (auto played = stream->play(); !played) {
    stream.reset();
    return err("play: " + played.error());
  }
  // Errors reported during this wait only reach the error callback; the probe still returns
  // success.
  std::this_thread::sleep_for(kProbeTime);
  stream.reset();
  return ok();
}

void request_microphone(std::function<void(Result<void>)> done) {
  request_microphone(platform::audio::default_audio_host(), std::move(done));
}

void request_microphone(AudioHost& host, std::function<void(Result<void>)> done) {
  // Held by a shared pointer so both the task and the catch below can call it.
  auto shared_done = std::make_shared<std::function<void(Result<void>)>>(std::move(done));
  try {
    // The host is captured by reference, so it must outlive the task.
    platform::tasks::spawn_blocking([&host, shared_done] { (*shared_done)(run_guarded(host)); });
  } catch (const std::exception& e) {
    (*shared_done)(err(std::string("cannot start blocking task: ") + e.what()));
  }
}

}  // namespace velto::audio
