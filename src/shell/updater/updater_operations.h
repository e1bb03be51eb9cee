// The page side of the updater: the operations "updater.check" and
// "updater.download_and_install", each run on a thread of its own so the main loop keeps going.
// Download events go to the calling window as "updater:progress". Their threads are owned here:
// wait_for_operations joins them, bounded by the time limits of their requests.
//
// Thread-safety: call from the main thread; app must outlive the operations (the program waits
// for them before it goes).
#pragma once

#include <string>

#include "shell/app_handle.h"
#include "shell/page_call.h"
#include "shell/updater/updater.h"

namespace velto::shell::updater {

inline constexpr const char* kProgressEvent = "updater:progress";

// Answers null when up to date, else the update (update_json); rejects with the failure text.
// While an install runs, answers its update, marked as installing, without asking the server.
void start_check(Config config, Reply reply);

// Checks again and installs the update only when it is still the version the page was offered
// (argument "version"). Answers null once the new executable is in place. One at a time: a call
// for the version being installed follows that install (its window gets a Started event with
// the length and one Progress event with what has arrived so far, then the rest, and the call
// gets the install's answer); a call for another version is refused, with a line on stderr.
void start_download_and_install(Config config, AppHandle& app, std::string window, std::string version, Reply reply);

// Returns once every operation started has answered; for the quit.
void wait_for_operations();

}  // namespace velto::shell::updater
