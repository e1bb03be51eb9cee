// Which sample format a record stream asks the sound server for, and its PulseAudio name.
#pragma once

#include <pulse/sample.h>

#include <optional>

#include "platform/audio/audio_host.h"

namespace velto::platform::audio {

// The layer's format for a source whose own format is `format`. The server converts whatever a
// source holds, so 16-bit sources are recorded as they are (A-law and mu-law arrive decoded to
// 16 bits, byte order is the server's to turn) and every other one as 32-bit float, which keeps
// 24-bit and 8-bit samples exact. None for an invalid format.
std::optional<SampleFormat> stream_format_for(pa_sample_format_t format);

// The native-endian PulseAudio format a stream asks for; none when the server has no such format.
std::optional<pa_sample_format_t> to_pulse_format(SampleFormat format);

}  // namespace velto::platform::audio
