// Recording the microphone for one dictation.
//
//   CaptureJob job{&app, stop, recorder, "default"};
//   std::thread capture(capture_thread, std::move(job));
//   ...                                   // audio:levels reaches "overlay" in every 33 ms tick
//                                         // in which the levels changed
//   stop->store(true);                    // the stream closes within one tick
//   capture.join();
//
// A capture that fails ends with one "[audio] capture ended: ..." line; nothing else notices.
// Thread-safety: run_capture blocks its thread; the stream's callbacks run on the audio layer's
// worker thread and share only the recorder's buffer (under its lock) and the levels.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/level_meter.h"
#include "base/result.h"
#include "platform/audio/audio_host.h"
#include "platform/audio/recorder.h"
#include "shell/app_handle.h"

namespace velto::audio {

// The recording's shared state comes from the audio layer; the capture works in it throughout.
using platform::audio::new_recorder;
using platform::audio::new_stop_flag;
using platform::audio::Recorder;
using platform::audio::SampleBuffer;
using platform::audio::StopFlag;

// What the capture thread owns.
struct CaptureJob {
  shell::AppHandle* app = nullptr;  // lives for the whole process
  StopFlag stop;
  Recorder recorder;
  std::string mic_name;  // a copy of AppState.mic_device
  // The audio layer to record from; null means the process's own (default_audio_host()).
  platform::audio::AudioHost* host = nullptr;
};

// The capture thread's body: runs run_capture and writes "[audio] capture ended: ..." on failure.
void capture_thread(CaptureJob job);

// Blocks for the whole capture: opens the named device (or the default), sends audio:levels
// to "overlay" every 33 ms in which they changed (the first always), and closes the stream
// once the stop flag is raised.
// Errors: "no default input device", "input device '{name}' not found and no default",
// "default_input_config: ...", "unsupported sample format: {format}", "build_input_stream: ...",
// "play: ...".
Result<void> run_capture(shell::AppHandle& app, const StopFlag& stop, const Recorder& recorder,
                         const std::string& mic_name);
// The same on a given audio layer.
Result<void> run_capture(platform::audio::AudioHost& host, shell::AppHandle& app, const StopFlag& stop,
                         const Recorder& recorder, const std::string& mic_name);

// What the stream's data callback shares: owned by the stream, alive until it closes.
struct CaptureContext {
  std::shared_ptr<Levels> levels;
  std::shared_ptr<SampleBuffer> buffer;
  uint16_t channels = 1;
};

// The data callbacks: convert one interleaved block to mono and hand it to push_samples.
void on_capture_data_i16(const CaptureContext& ctx, std::span<const int16_t> block);
void on_capture_data_u16(const CaptureContext& ctx, std::span<const uint16_t> block);
void on_capture_data_f32(const CaptureContext& ctx, std::span<const float> block);

// Measures the block, then appends it to the recording; the two locks are never held together.
void push_samples(const CaptureContext& ctx, std::vector<float> mono);

// The stream's error callback: writes "[audio] stream error: ..."; the stream keeps running.
void on_stream_error(const std::string& description);

}  // namespace velto::audio
