// Keeps what a quitting program held on the X selections available: a small process of its own
// takes the selections over and answers for them, as command-line clipboard tools do, until
// another program takes each one (or the X server goes).
//
//   // the quitting program, on its way out:
//   auto r = start_selection_keeper({"/proc/self/exe", std::string(kKeeperArgument)}, kept);
//   // the program's main, when started with kKeeperArgument:
//   return run_selection_keeper();
//
// The keeper is started in a session of its own with the data on its standard input; it says
// on its standard output when it owns the selections, and start_selection_keeper returns then.
// Thread-safety: both are plain blocking calls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/app_handle.h"

namespace velto::shell {

inline constexpr std::string_view kKeeperArgument = "--keep-selections";

struct KeptSelection {
  bool primary = false;  // PRIMARY, else CLIPBOARD
  std::vector<SelectionTarget> targets;
};

// Starts command (argv, the program first) as the keeper of kept and returns once it owns
// them, within a few seconds; an error text when it could not be started or did not get there.
Result<void> start_selection_keeper(const std::vector<std::string>& command, const std::vector<KeptSelection>& kept);

// The keeper's own body: reads its selections from standard input, takes them over and serves
// them. The process's exit code: 0 once every selection went to another program, 1 when it
// could not start serving.
int run_selection_keeper();

// The keeper's input, written and read back.
std::string encode_kept(const std::vector<KeptSelection>& kept);
Result<std::vector<KeptSelection>> decode_kept(std::string_view bytes);

}  // namespace velto::shell
