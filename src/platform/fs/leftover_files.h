// The temporary files of writes that never finished: a download's "ggml-base.<pid>-<n>.part" and
// a save's ".config.json.tmp-<pid>-<n>". Each carries the id of the process writing it, so a file
// of a process that no longer runs (killed, or quit mid-download) can be told from one that
// another running instance is still writing, which is never touched.
//
//   remove_leftovers(data_dir);          // at the start, and before a download
//
// OutputFile and the atomic writes of whole_file.h register their temporary files here while
// they write them. Safe from any thread.
#pragma once

#include <filesystem>

namespace velto::platform::fs {

// Removes the temporary files in dir (not below it) whose process no longer runs, and those of
// this process that none of its writes holds. Failures are ignored.
void remove_leftovers(const std::filesystem::path& dir);

// The registry of temporary files being written by this process.
enum class TempKind { Download, Save };
void register_temp_file(const std::filesystem::path& path, TempKind kind);
void unregister_temp_file(const std::filesystem::path& path);

}  // namespace velto::platform::fs
