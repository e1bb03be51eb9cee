// The microphone probe: opens the default input device for a quarter of a second, discards
// what it records, and says whether that worked. Always the default device, never the one
// chosen in the settings; it shares nothing with a dictation that may be capturing meanwhile.
//
//   request_microphone([reply](Result<void> r) { reply(r ? "null" : ...); });
//
// Errors: "no default input device", "default_input_config: ...",
// "unsupported sample format: {format}", "build_input_stream: ...", "play: ...".
#pragma once

#include <functional>
#include <string>

#include "base/result.h"
#include "platform/audio/audio_host.h"

namespace velto::audio {

// Blocks its thread for about 250 ms when the device works; fails without delay otherwise.
Result<void> probe_microphone();
Result<void> probe_microphone(platform::audio::AudioHost& host);

// The probe stream's error callback: writes "[audio] probe stream error: ...".
void on_probe_stream_error(const std::string& description);

// Runs probe_microphone on the task pool's blocking side and hands its answer to done, on that
// pool's thread; the caller never waits. A probe that throws answers "blocking task failed: ...".
void request_microphone(std::function<void(Result<void>)> done);
void request_microphone(platform::audio::AudioHost& host, std::function<void(Result<void>)> done);

}  // namespace velto::audio
