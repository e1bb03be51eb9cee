/*
 * Asks the audio host for its input devices and keeps the name of each one whose name can be read;
 * the no-argument form uses the process's default host.
 */
#include "audio/input_devices.h"

namespace velto::audio {

std::vector<std::string> list_input_device_names() {
  return list_input_device_names(platform::audio::default_audio_host());
}

std::vector<std::string> list_input_device_names(platform::audio::AudioHost& host) {
  std::vector<std::string> names;
  auto devices = host.input_devices();
  if (!devices) return names;
  for (const auto& d : *devices)
    if (auto name = host.device_name(d)) names.push_back(std::move(*name));
  return names;
}

}  // namespace velto::audio
