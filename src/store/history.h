// The history file "history.json": newest entry first, at most 200, one compact JSON array.
//
//   auto entries = load_history(app);     // never fails: empty when missing or unreadable
//   add_history_entry(app, entry);        // a failure is a line on stderr
//
// Every call goes to the file (the last text read is kept only to spare parsing it again). An entry that cannot be
// written (a full disk) is kept in memory while the program runs and written with the next entry that can be. Writes
// replace the whole file atomically, readable by the user alone; a link that ends at a regular file is read and written
// through (its target is replaced, the link stays). A file that exists but does not read as a history, and anything
// that is not a regular file (a folder, a pipe, a link to one of them or to nothing), is renamed aside
// ("history.json.unreadable-<time>") before the addition writes a new one.
#pragma once

#include <filesystem>
#include <vector>

#include "base/result.h"
#include "shell/app_handle.h"
#include "store/records.h"

namespace velto::store {

inline constexpr const char* kHistoryFileName = "history.json";
inline constexpr size_t kHistoryLimit = 200;

// The folder from the shell (created with its parents, failures ignored) joined with
// "history.json"; "app_data_dir: <reason>" when the shell cannot name the folder.
Result<std::filesystem::path> history_path(shell::AppHandle& app);

// Every entry of the file, however many, in file order; empty on any failure.
std::vector<Entry> load_history(shell::AppHandle& app);

// The same list as load_history, as one compact JSON array ("[]" on any failure): the reply of
// get_history. The file is read on every call; bytes equal to the last ones read are not parsed again.
std::string load_history_json(shell::AppHandle& app);

// Puts the entry first and keeps the newest 200. A failed write says why on stderr
// ("[history] history.json could not be written (...); 1 entry is kept and written with the
// next one") and keeps the entry for the next addition.
void add_history_entry(shell::AppHandle& app, Entry entry);

}  // namespace velto::store
