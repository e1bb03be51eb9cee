/*
 * Implements AudioHost from a fixed Script. Device queries answer from the scripted list.
 * build_input_stream returns a FakeStream that, once played, hands each scripted block to the data
 * callback on its own thread, one per interval, and then reports the scripted error. The host and
 * its streams share one Counters object through shared_ptr, so a stream still counts its close
 * after the host is gone.
 */
#include "support/fake_audio_host.h"

#include <condition_variable>
#include <thread>

namespace velto::platform::audio {
namespace {

class FakeStream final : public InputStream {
 public:
  FakeStream(std::shared_ptr<FakeAudioHost::Counters> counters, const FakeAudioHost::Script& script,
             DataCallback on_data, ErrorCallback on_error)
      : counters_(std::move(counters)),
        blocks_(script.blocks),
        interval_(script.interval),
        error_after_(script.error_after_blocks),
        play_error_(script.play_error),
        on_data_(std::move(on_data)),
        on_error_(std::move(on_error)) {}

  // closing_ is set under the mutex so the worker's wait cannot miss it. Joining before counting
  // means no callback runs once the destructor returns.
  ~FakeStream() override {
    {
      std::lock_guard g(mutex_);
      closing_ = true;
    }
    cv_.notify_all();
    if (worker_.joinable()) worker_.join();
    counters_->closed++;
  }

  Result<void> play() override {
    if (play_error_) return err(*play_error_);
    counters_->played++;
    // A second play() counts again but starts no second thread.
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
    return ok();
  }

 private:
  void run() {
    for (const auto& block : blocks_) {
      {
        std::unique_lock lk(mutex_);
        // The wait returns true only when closing_ was set, and then the stream stops without
        // delivering more. The wait comes before each block, so with a 10 ms interval, blocks
        // arrive near 10, 20 and 30 ms.
        if (cv_.wait_for(lk, interval_, [&] { return closing_; })) return;
      }
      deliver(block);
    }
    if (error_after_ && on_error_) on_error_(*error_after_);
  }

  void deliver(const FakeAudioHost::Block& block) {
    std::visit(
        [&](const auto& samples) {
          using T = typename std::decay_t<decltype(samples)>::value_type;
          // Only a callback for the block's own sample type receives it; a float block meeting an
          // int16_t callback is dropped and not counted.
          if (auto* cb = std::get_if<std::function<void(std::span<const T>)>>(&on_data_); cb && *cb) {
            (*cb)(std::span<const T>(samples));
            counters_->blocks_delivered++;
          }
        },
        block);
  }

  std::shared_ptr<FakeAudioHost::Counters> counters_;
  std::vector<FakeAudioHost::Block> blocks_;
  std::chrono::milliseconds interval_;
  std::optional<std::string> error_after_;
  std::optional<std::string> play_error_;
  DataCallback on_data_;
  ErrorCallback on_error_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool closing_ = false;
  std::thread worker_;
};

}  // namespace

FakeAudioHost::FakeAudioHost(Script script) : script_(std::move(script)) {}

// A default_id that names no listed device gives none.
std::optional<InputDevice> FakeAudioHost::default_input_device() {
  if (!script_.default_id) return std::nullopt;
  for (const auto& d : script_.devices)
    if (d.id == *script_.default_id) return InputDevice{d.id, d.name};
  return std::nullopt;
}

Result<std::vector<InputDevice>> FakeAudioHost::input_devices() {
  if (script_.list_error) return err(*script_.list_error);
  std::vector<InputDevice> out;
  for (const auto& d : script_.devices) out.push_back(InputDevice{d.id, d.name});
  return out;
}

Result<std::string> FakeAudioHost::device_name(const InputDevice& device) {
  if (!device.description) return err("no name");
  return *device.description;
}

Result<InputConfig> FakeAudioHost::default_input_config(const InputDevice& device) {
  for (const auto& d : script_.devices)
    if (d.id == device.id) return d.config;
  return err("device not found");
}

Result<std::unique_ptr<InputStream>> FakeAudioHost::build_input_stream(const InputDevice& device, const InputConfig&,
                                                                       DataCallback on_data, ErrorCallback on_error) {
  // on_build runs before build_error is checked, so it also runs when building fails.
  if (script_.on_build) script_.on_build();
  if (script_.build_error) return err(*script_.build_error);
  {
    std::lock_guard g(mutex_);
    last_built_id_ = device.id;
  }
  counters_->built++;
  return std::unique_ptr<InputStream>(
      std::make_unique<FakeStream>(counters_, script_, std::move(on_data), std::move(on_error)));
}

std::string FakeAudioHost::last_built_id() const {
  std::lock_guard g(mutex_);
  return last_built_id_;
}

}  // namespace velto::platform::audio
