// Quitting the running program in the middle of a dictation, for the desktop test and the quit
// benchmark. One round: start the program, hold the hotkey 1.2 s while the transcription service
// refuses connections or takes them and never answers (a proxy on loopback stands in for it), then
// ask for the quit through the tray's "Quit Velto", the page's exit or a signal a chosen time after
// the release, and wait for the process to end; the program with a console into its pages must
// end by returning from main. Afterwards every file of the data folder must read
// as the program reads it, and the program's temporary folder must hold nothing of its tray.
//
//   QuitRig rig(VELTO_PROGRAM, VELTO_PAGE_PROBE);
//   QuitOutcome o = rig.run({QuitRoad::Tray, Service::Refusing, 1500ms});
//   EXPECT_TRUE(o.ok()) << o.failure;
//
// Needs a private desktop with a session bus and a sound server (tests/support/with-x.sh and
// with-pulse.sh) and xdotool.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/loopback.h"

namespace velto::test {

// Signal: the round's signal sent to the process (a logout's SIGHUP, a stop's SIGTERM).
enum class QuitRoad { Tray, Page, Signal };
enum class Service { Refusing, Silent };

struct QuitRound {
  QuitRoad road = QuitRoad::Tray;
  Service service = Service::Refusing;
  std::chrono::milliseconds after_release{0};  // from the hotkey's release to the quit
  bool dictation = true;                       // false: the same quit with no dictation at all, the reference
  int signal = 0;                              // for QuitRoad::Signal
  // The page has asked for a model download and an update check, both waiting on the service's
  // address when the quit comes (QuitRoad::Page only).
  bool requests_waiting = false;
};

struct QuitOutcome {
  std::optional<int> exit_code;  // none: still running at the limit
  int signal = 0;                // the signal that ended it, if one did
  std::string failure;           // empty when the round went as it should
  std::chrono::milliseconds quit_to_exit{0};
  bool error_shown = false;  // the dictation had already failed and shown it when the quit came
  bool ok() const { return failure.empty(); }
};

class QuitRig {
 public:
  // program: the desktop program; probe: the same program with a console into its pages.
  QuitRig(std::string program, std::string probe);
  ~QuitRig();
  QuitRig(const QuitRig&) = delete;
  QuitRig& operator=(const QuitRig&) = delete;

  QuitOutcome run(const QuitRound& round);
  // The program's data folder, shared by the rounds.
  std::filesystem::path data_folder() const;
  // The program's temporary folder (its TMPDIR), emptied after each round.
  std::filesystem::path temp_folder() const;

 private:
  std::string program_, probe_;
  std::filesystem::path home_;  // also holds the program's temporary folder
  testing::SilentListener silent_;
  GDBusConnection* bus_ = nullptr;
};

// Why some file of the data folder does not read as the program reads it (settings, history,
// a temporary or moved-aside file left behind); empty when every one does.
std::string unreadable_data_files(const std::filesystem::path& folder, size_t history_at_least);

}  // namespace velto::test
