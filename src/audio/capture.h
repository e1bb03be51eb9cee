// Recording the microphone for one dictation.
#pragma once

#include <string>

#include "audio/recorder.h"
#include "base/result.h"
#include "shell/app_handle.h"

namespace velto::audio {

// What the capture thread owns.
struct CaptureJob {
  shell::AppHandle* app = nullptr;  // lives for the whole process
  StopFlag stop;
  Recorder recorder;
  std::string mic_name;  // a copy of AppState.mic_device
};

// The capture thread's body: runs run_capture and writes "[audio] capture ended: ..." on failure.
void capture_thread(CaptureJob job);

// Blocks for the whole capture: opens the named device (or the default), sends audio:levels
// to "overlay" every 33 ms, and closes the stream once the stop flag is raised.
Result<void> run_capture(shell::AppHandle& app, const StopFlag& stop, const Recorder& recorder,
                         const std::string& mic_name);

}  // namespace velto::audio
