// The shortest recording either recognition path sends on: fewer samples count as no speech and
// give an empty text at once.
#pragma once

#include <cstddef>

namespace velto::transcribe {

inline constexpr size_t kMinSpeechSamples = 4000;  // a quarter of a second at 16 kHz

}  // namespace velto::transcribe
