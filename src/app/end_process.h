// The end of the program after its loop: the capture and processing threads of a dictation are
// never joined, and a quit does not wait for them or for a download, so the process ends here
// with no destructor run under them (no local, no static). What they were writing is whole or
// absent: every file is replaced by a rename, and the partial files of downloads still running
// are removed.
#pragma once

namespace velto::app {

[[noreturn]] void end_process(int code);

}  // namespace velto::app
