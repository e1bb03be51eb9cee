/*
 * Records one dictation from a chosen input device. run_capture picks the device, opens a stream
 * in its native sample format, and installs a callback that downmixes each block to mono, updates
 * the shared levels and appends to the recorder's buffer. The calling thread then polls every 33
 * ms until the stop flag is raised, sending the levels to the overlay only when they changed and,
 * in debug mode, reporting peak level and buffer length about once a second.
 */
#include "audio/capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>

#include "audio/sample_convert.h"
#include "base/debug_env.h"
#include "base/diagnostic_line.h"

namespace velto::audio {
namespace {

using platform::audio::AudioHost;
using platform::audio::DataCallback;
using platform::audio::InputDevice;
using platform::audio::sample_format_name;
using platform::audio::SampleFormat;

constexpr auto kTick = std::chrono::milliseconds(33);
// 30 ticks of 33 ms put debug reports roughly one second apart, hence the "~Ns" label.
constexpr uint64_t kTicksPerReport = 30;

Result<InputDevice> choose_device(AudioHost& host, const std::string& mic_name) {
  // An empty name or "default" means the host's default device.
  if (mic_name.empty() || mic_name == "default") {
    if (auto d = host.default_input_device()) return *d;
    return err("no default input device");
  }
  // Names must match exactly; the first device with that name wins, and a device whose name cannot
  // be read is skipped.
  if (auto devices = host.input_devices()) {
    for (const auto& d : *devices) {
      auto name = host.device_name(d);
      if (name && *name == mic_name) return d;
    }
  }
  // A named device that is gone, or a device list that cannot be read, falls back to the default
  // instead of failing.
  if (auto d = host.default_input_device()) return *d;
  return err("input device '" + mic_name + "' not found and no default");
}

}  // namespace

void on_capture_data_i16(const CaptureContext& ctx, std::span<const int16_t> block) {
  push_samples(ctx, downmix_i16(block, ctx.channels));
}
void on_capture_data_u16(const CaptureContext& ctx, std::span<const uint16_t> block) {
  push_samples(ctx, downmix_u16(block, ctx.channels));
}
void on_capture_data_f32(const CaptureContext& ctx, std::span<const float> block) {
  push_samples(ctx, downmix_f32(block, ctx.channels));
}

void push_samples(const CaptureContext& ctx, std::vector<float> mono) {
  // An empty block would change neither levels nor buffer, so it returns before taking any lock.
  if (mono.empty()) return;
  update_levels(mono, *ctx.levels);
  std::lock_guard g(ctx.buffer->mutex);
  ctx.buffer->samples.insert(ctx.buffer->samples.end(), mono.begin(), mono.end());
}

void on_stream_error(const std::string& description) { write_diagnostic("[audio] stream error: " + description); }

Result<void> run_capture(shell::AppHandle& app, const StopFlag& stop, const Recorder& recorder,
                         const std::string& mic_name) {
  return run_capture(platform::audio::default_audio_host(), app, stop, recorder, mic_name);
}

Result<void> run_capture(AudioHost& host, shell::AppHandle& app, const StopFlag& stop, const Recorder& recorder,
                         const std::string& mic_name) {
  const bool debug = debug_enabled();

  VELTO_TRY(device, choose_device(host, mic_name));
  if (debug) {
    auto name = host.device_name(device);
    write_diagnostic("[audio] device=" + (name ? *name : std::string()));
  }

  auto config = host.default_input_config(device);
  if (!config) return err("default_input_config: " + config.error());
  // Stored before the stream is built, so the rate is set before any sample can reach the buffer.
  recorder.sample_rate->store(config->sample_rate, std::memory_order_relaxed);
  const std::string format_name(sample_format_name(config->format));
  if (debug) {
    write_diagnostic("[audio] opening stream: format=" + format_name + " channels=" + std::to_string(config->channels) +
                     " rate=" + std::to_string(config->sample_rate));
  }

  auto levels = std::make_shared<Levels>();
  // The callback's lambda shares this context, so levels and buffer stay alive for as long as the
  // stream holds the callback.
  auto ctx = std::make_shared<CaptureContext>(CaptureContext{levels, recorder.buffer, config->channels});
  DataCallback on_data;
  // Each supported format gets a callback taking the matching span type; any other format fails
  // before a stream is built.
  switch (config->format) {
    case SampleFormat::I16:
      on_data = std::function<void(std::span<const int16_t>)>(
          [ctx](std::span<const int16_t> b) { on_capture_data_i16(*ctx, b); });
      break;
    case SampleFormat::U16:
      on_data = std::function<void(std::span<const uint16_t>)>(
          [ctx](std::span<const uint16_t> b) { on_capture_data_u16(*ctx, b); });
      break;
    case SampleFormat::F32:
      on_data = std::function<void(std::span<const float>)>(
          [ctx](std::span<const float> b) { on_capture_data_f32(*ctx, b); });
      break;
    default: return err("unsupported sample format: " + format_name);
  }

  auto built = host.build_input_stream(device, *config, std::move(on_data), on_stream_error);
  if (!built) return err("build_input_stream: " + built.error());
  std::unique_ptr<platform::audio::InputStream> stream = std::move(*built);
  if (auto played = stream->play(); !played) {
    stream.reset();
    return err("play: " + played.error());
  }
  if (debug) write_diagnostic("[audio] stream playing \u2014 capturing");

  uint64_t ticks = 0;
  float peak = 0.0f;
  // The levels the overlay holds: the same ones again would draw nothing, and each sending
  // costs the shell and the web process about a millisecond, thirty times a second in a quiet room.
  std::optional<LevelValues> sent;
  // The flag is read once per tick, so a stop takes effect within about one 33 ms sleep plus one
  // send.
  while (!stop->load()) {
    const LevelValues values = copy_levels(*levels);
    if (debug) {
      for (float v : values)
        if (v > peak) peak = v;  // a not-a-number value never compares greater
      ++ticks;
      // On every 30th tick, e.g. tick 60, a "~2s" line reports the peak since the previous report,
      // then the peak starts again from zero.
      if (ticks % kTicksPerReport == 0) {
        size_t length = 0;
        {
          // The buffer lock is held only to read the length, so the audio callback is barely
          // delayed.
          std::lock_guard g(recorder.buffer->mutex);
          length = recorder.buffer->samples.size();
        }
        char line[128];
        std::snprintf(line, sizeof line, "[audio] ~%llus: peak_level=%.3f samples=%zu",
                      static_cast<unsigned long long>(ticks / kTicksPerReport), static_cast<double>(peak), length);
        write_diagnostic(line);
        peak = 0.0f;
      }
    }
    // The optional starts empty, so the first tick always sends.
    if (values != sent) {
      (void)app.emit_to("overlay", "audio:levels", levels_json(values));
      // A failed emit is ignored and still counts as sent, so the same values are not retried.
      sent = values;
    }
    std::this_thread::sleep_for(kTick);
  }
  // Closing the stream stops further callbacks before the function returns.
  stream.reset();
  return ok();
}

void capture_thread(CaptureJob job) {
  // A null host means the process's default audio layer.
  AudioHost& host = job.host ? *job.host : platform::audio::default_audio_host();
  auto result = run_capture(host, *job.app, job.stop, job.recorder, job.mic_name);
  if (!result) write_diagnostic("[audio] capture ended: " + result.error());
}

}  // namespace velto::audio
