// The settings a dictation reads afresh from config.json instead of AppState's mirror: only the
// processing thread needs them, after the recording, so no press ever waits for the file for
// them, and each dictation uses what the file holds then. Read once per dictation, after
// resampling. A setting a press or the recognition's choice needs belongs in the mirror instead
// (store/app_state.h, src/app/settings_sync.cpp).
//
//   const DictationFileSettings file = read_dictation_file_settings(app);
#pragma once

#include <string>

#include "shell/app_handle.h"

namespace velto::engine {

struct DictationFileSettings {
  std::string userName;      // sent with a remote recognition
  std::string deviceId;      // sent with a remote recognition; the loader derives an empty one
  std::string customDict;    // the user's dictionary, applied to the cleaned-up text
  bool typeInstead = false;  // type the text instead of pasting it
};

// Never fails: the loader's defaults stand in for a missing or unreadable file.
DictationFileSettings read_dictation_file_settings(shell::AppHandle& app);

}  // namespace velto::engine
