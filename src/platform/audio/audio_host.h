// The audio capture layer: input devices, their default configuration, and record streams.
//
//   AudioHost& host = default_audio_host();
//   auto device = host.default_input_device();          // none without a server or a source
//   auto config = host.default_input_config(*device);   // the device's own rate and channels
//   auto stream = host.build_input_stream(*device, *config,
//       [](std::span<const float> block) { ... },       // interleaved samples, on the layer's thread
//       [](const std::string& what) { ... });           // a failure while running, same thread
//   if (stream) (*stream)->play();
//   stream->reset();                                   // closing: no callback runs after this
//
// Thread-safety: every AudioHost member may be called from any thread. Each stream runs its
// callbacks on a worker thread of its own; a callback must not close its own stream.
// Errors are the layer's description texts (for the real layer: the sound server's own words).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace velto::platform::audio {

// Sample formats in the layer's order; the names are what diagnostics and error texts print.
enum class SampleFormat : uint8_t { I8, I16, I24, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I8", "I16", ... "F64".
std::string_view sample_format_name(SampleFormat format);

struct InputConfig {
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
  SampleFormat format = SampleFormat::F32;
};

// An input device as the host lists it.
struct InputDevice {
  std::string id;                          // the host's own key (a PulseAudio source name)
  std::optional<std::string> description;  // the name shown to the user; none when unreadable
};

// A record stream. Destroying it closes it: the callbacks stop before the destructor returns.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // Starts delivering blocks. Fails with the layer's description.
  virtual Result<void> play() = 0;
};

// One block of interleaved samples in the stream's format. The span lives for the call only.
using DataCallback =
    std::variant<std::function<void(std::span<const int16_t>)>, std::function<void(std::span<const uint16_t>)>,
                 std::function<void(std::span<const float>)>>;
// A failure of a running stream, with the layer's description.
using ErrorCallback = std::function<void(const std::string&)>;

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // The host's default input device; none when there is no server or no input device.
  virtual std::optional<InputDevice> default_input_device() = 0;
  // The devices that capture audio, in the host's order (never the monitors of outputs).
  virtual Result<std::vector<InputDevice>> input_devices() = 0;
  // The device's human-readable name; an error when it cannot be read.
  virtual Result<std::string> device_name(const InputDevice& device) = 0;
  // The device's own sample rate and channel count, and the sample format its blocks arrive in:
  // a layer that converts samples (PulseAudio) names the format it delivers, which for the real
  // layer is I16 or F32 whatever the device holds; one that cannot names the device's own.
  virtual Result<InputConfig> default_input_config(const InputDevice& device) = 0;
  // Builds a stopped stream from config with the layer's default buffer size and no time limit.
  // The data callback's sample type must match config.format (I16, U16 or F32).
  virtual Result<std::unique_ptr<InputStream>> build_input_stream(const InputDevice& device, const InputConfig& config,
                                                                  DataCallback on_data, ErrorCallback on_error) = 0;
};

// The process's audio layer: PulseAudio (or PipeWire's PulseAudio service), found the usual way
// (PULSE_SERVER, then the user's runtime folder). Lives for the whole process.
AudioHost& default_audio_host();

}  // namespace velto::platform::audio
