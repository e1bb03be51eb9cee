// The shared capture state of one dictation. Each part is reference-counted by its holders: the
// dictation session (until stop_dictation takes it), the capture thread, the stream callback, the
// pipeline.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace velto::platform::audio {

struct SampleBuffer {
  std::mutex mutex;
  std::vector<float> samples;  // mono, nominally -1..1
};

struct Recorder {
  std::shared_ptr<SampleBuffer> buffer;
  // Written once with the device's rate before the stream opens; relaxed order suffices,
  // since the samples that give it meaning are published through the buffer's mutex.
  std::shared_ptr<std::atomic<uint32_t>> sample_rate;
};

using StopFlag = std::shared_ptr<std::atomic<bool>>;

inline Recorder new_recorder() {
  return Recorder{std::make_shared<SampleBuffer>(), std::make_shared<std::atomic<uint32_t>>(0)};
}

inline StopFlag new_stop_flag() { return std::make_shared<std::atomic<bool>>(false); }

}  // namespace velto::platform::audio
