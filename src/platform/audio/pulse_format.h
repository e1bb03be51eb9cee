// How PulseAudio's sample formats read as the layer's format names, and back.
#pragma once

#include <pulse/sample.h>

#include <optional>

#include "platform/audio/audio_host.h"

namespace velto::platform::audio {

// The layer's name for what a source delivers. Byte order is the server's to convert, and
// A-law and mu-law arrive decoded as 16-bit samples. None for an invalid format.
std::optional<SampleFormat> from_pulse_format(pa_sample_format_t format);

// The native-endian PulseAudio format a stream asks for; none when the server has no such format.
std::optional<pa_sample_format_t> to_pulse_format(SampleFormat format);

}  // namespace velto::platform::audio
