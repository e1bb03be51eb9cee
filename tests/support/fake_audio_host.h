// A scripted audio layer for tests of what a real sound server cannot be made to do here:
// devices with other default formats, failures at each step, something happening while a
// device opens. Streams deliver their scripted blocks on a thread of their own after play().
//
// Thread-safety: as AudioHost; the counters may be read from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "platform/audio/audio_host.h"

namespace velto::platform::audio {

class FakeAudioHost final : public AudioHost {
 public:
  using Block = std::variant<std::vector<int16_t>, std::vector<uint16_t>, std::vector<float>>;

  struct Device {
    std::string id;
    std::optional<std::string> name;  // none: the name cannot be read
    Result<InputConfig> config = InputConfig{48000, 2, SampleFormat::F32};
  };

  struct Script {
    std::vector<Device> devices;
    std::optional<std::string> default_id;  // none: no default input device
    std::optional<std::string> list_error;  // input_devices() fails with this
    std::optional<std::string> build_error;
    std::optional<std::string> play_error;
    std::function<void()> on_build;  // runs inside build_input_stream, before it returns
    std::vector<Block> blocks;       // delivered after play(), one per interval
    std::chrono::milliseconds interval{10};
    std::optional<std::string> error_after_blocks;  // then reported to the error callback
  };

  explicit FakeAudioHost(Script script);

  std::optional<InputDevice> default_input_device() override;
  Result<std::vector<InputDevice>> input_devices() override;
  Result<std::string> device_name(const InputDevice& device) override;
  Result<InputConfig> default_input_config(const InputDevice& device) override;
  Result<std::unique_ptr<InputStream>> build_input_stream(const InputDevice& device, const InputConfig& config,
                                                          DataCallback on_data, ErrorCallback on_error) override;

  struct Counters {
    std::atomic<int> built{0};
    std::atomic<int> played{0};
    std::atomic<int> closed{0};
    std::atomic<int> blocks_delivered{0};
  };
  const Counters& counters() const { return *counters_; }
  // The device id of the last stream built, empty before.
  std::string last_built_id() const;

 private:
  Script script_;
  std::shared_ptr<Counters> counters_ = std::make_shared<Counters>();
  mutable std::mutex mutex_;
  std::string last_built_id_;
};

}  // namespace velto::platform::audio
