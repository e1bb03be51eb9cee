// The names of the input devices, for the pages' microphone list. They are the names by which a
// capture chooses its device, so micDevice can hold one of them.
#pragma once

#include <string>
#include <vector>

#include "platform/audio/audio_host.h"

namespace velto::audio {

// In the host's order, neither sorted nor de-duplicated; a device whose name cannot be read is
// left out, and a list that cannot be had at all gives an empty one. Never fails.
std::vector<std::string> list_input_device_names();
std::vector<std::string> list_input_device_names(platform::audio::AudioHost& host);

}  // namespace velto::audio
