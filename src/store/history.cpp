#include "store/history.h"

#include <iterator>
#include <map>
#include <mutex>

#include "base/diagnostic_line.h"
#include "base/utf8.h"
#include "platform/fs/whole_file.h"
#include "store/data_folder.h"
#include "store/entry_json.h"

namespace velto::store {

namespace {

// Entries whose writing failed, newest first, by history file, for as long as the program runs.
std::mutex g_unsaved_mutex;
std::map<std::filesystem::path, std::vector<Entry>> g_unsaved;

struct HistoryRead {
  std::vector<Entry> entries;
  bool unusable = false;  // a file is there, but it does not read as a history
};

HistoryRead read_history(const std::filesystem::path& path) {
  HistoryRead out;
  platform::fs::FileRead f = read_data_file(path);
  if (f.state == platform::fs::FileState::Missing) return out;
  if (f.state == platform::fs::FileState::Present && is_valid_utf8(f.bytes)) {
    if (auto list = deserialize_history(f.bytes)) {
      out.entries = std::move(*list);
      return out;
    }
  }
  out.unusable = true;
  return out;
}

// The last history text read and what it answers as, so that an unchanged file (the usual case:
// only this program writes it) is compared, not read as a history again.
struct AnswerMemo {
  std::filesystem::path path;
  std::string bytes;
  std::string answer;
};
std::mutex g_memo_mutex;
AnswerMemo g_memo;

void remember_answer(const std::filesystem::path& path, std::string bytes, std::string answer) {
  std::lock_guard g(g_memo_mutex);
  g_memo = AnswerMemo{path, std::move(bytes), std::move(answer)};
}

}  // namespace

Result<std::filesystem::path> history_path(shell::AppHandle& app) { return data_file_path(app, kHistoryFileName); }

std::vector<Entry> load_history(shell::AppHandle& app) {
  auto path = history_path(app);
  if (!path) return {};
  return read_history(*path).entries;
}

std::string load_history_json(shell::AppHandle& app) {
  auto path = history_path(app);
  if (!path) return "[]";
  platform::fs::FileRead f = read_data_file(*path);
  if (f.state != platform::fs::FileState::Present) return "[]";
  {
    std::lock_guard g(g_memo_mutex);
    if (g_memo.path == *path && g_memo.bytes == f.bytes) return g_memo.answer;
  }
  std::string answer = "[]";
  if (is_valid_utf8(f.bytes)) {
    if (auto list = deserialize_history(f.bytes)) answer = serialize_history(*list);
  }
  remember_answer(*path, std::move(f.bytes), answer);
  return answer;
}

void add_history_entry(shell::AppHandle& app, Entry entry) {
  auto path = history_path(app);
  if (!path) {
    write_diagnostic("[history] the entry could not be saved: " + path.error());
    return;
  }
  // Entries that could not be written before (a full disk) go in with this one, newest first.
  std::lock_guard g(g_unsaved_mutex);
  std::vector<Entry>& unsaved = g_unsaved[*path];
  unsaved.insert(unsaved.begin(), std::move(entry));
  if (unsaved.size() > kHistoryLimit) unsaved.resize(kHistoryLimit);

  HistoryRead current = read_history(*path);
  std::vector<Entry> list = unsaved;
  list.insert(list.end(), std::make_move_iterator(current.entries.begin()),
              std::make_move_iterator(current.entries.end()));
  if (list.size() > kHistoryLimit) list.resize(kHistoryLimit);
  // What cannot be read is kept beside; if even that fails, the entries wait, and the file stays.
  Result<void> written = ok();
  if (current.unusable) {
    if (auto aside = platform::fs::move_aside(*path, kUnreadableTag); !aside) written = Error{std::move(aside).error()};
  }
  std::string text = serialize_history(list);
  if (written) written = write_data_file(*path, text);
  if (written) {
    g_unsaved.erase(*path);
    // What the file now holds is already in the answer's own form.
    remember_answer(*path, text, text);
    return;
  }
  const size_t n = unsaved.size();
  write_diagnostic("[history] " + std::string(kHistoryFileName) + " could not be written (" + written.error() + "); " +
                   std::to_string(n) + (n == 1 ? " entry is" : " entries are") + " kept and written with the next one");
}

}  // namespace velto::store
