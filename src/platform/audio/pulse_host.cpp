// The audio layer over the PulseAudio client API. Each question opens a short connection of its
// own, so a server that restarts or goes away costs one failed answer, never a stale handle.
#include <pulse/error.h>

#include "platform/audio/audio_host.h"
#include "platform/audio/pulse_format.h"
#include "platform/audio/pulse_query.h"
#include "platform/audio/pulse_stream.h"

namespace velto::platform::audio {
namespace {

InputDevice device_of(const SourceDetails& s) { return InputDevice{s.name, s.description}; }

class PulseHost final : public AudioHost {
 public:
  std::optional<InputDevice> default_input_device() override {
    auto q = PulseQuery::connect();
    if (!q) return std::nullopt;
    auto name = (*q)->default_source_name();
    if (!name || name->empty()) return std::nullopt;
    auto source = (*q)->source(*name);
    // With no input at all the server falls back to an output's monitor; that is no microphone.
    if (!source || source->is_monitor) return std::nullopt;
    return device_of(*source);
  }

  Result<std::vector<InputDevice>> input_devices() override {
    VELTO_TRY(q, PulseQuery::connect());
    VELTO_TRY(sources, q->sources());
    std::vector<InputDevice> out;
    for (const auto& s : sources)
      if (!s.is_monitor) out.push_back(device_of(s));
    return out;
  }

  Result<std::string> device_name(const InputDevice& device) override {
    if (!device.description) return err("the source '" + device.id + "' has no description");
    return *device.description;
  }

  Result<InputConfig> default_input_config(const InputDevice& device) override {
    VELTO_TRY(q, PulseQuery::connect());
    VELTO_TRY(source, q->source(device.id));
    // The source's own rate and channels; its samples in the format the stream will ask for.
    const auto format = stream_format_for(source.spec.format);
    if (!format) return err("the source has no valid sample format");
    return InputConfig{source.spec.rate, source.spec.channels, *format};
  }

  Result<std::unique_ptr<InputStream>> build_input_stream(const InputDevice& device, const InputConfig& config,
                                                          DataCallback on_data, ErrorCallback on_error) override {
    return PulseInputStream::open(device.id, config, std::move(on_data), std::move(on_error));
  }
};

}  // namespace

AudioHost& default_audio_host() {
  static PulseHost host;
  return host;
}

}  // namespace velto::platform::audio
