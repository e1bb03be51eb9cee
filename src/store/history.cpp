#include "store/history.h"

#include "base/utf8.h"
#include "platform/fs/whole_file.h"
#include "store/data_folder.h"
#include "store/entry_json.h"

namespace velto::store {

namespace {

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

}  // namespace

Result<std::filesystem::path> history_path(shell::AppHandle& app) { return data_file_path(app, kHistoryFileName); }

std::vector<Entry> load_history(shell::AppHandle& app) {
  auto path = history_path(app);
  if (!path) return {};
  return read_history(*path).entries;
}

void add_history_entry(shell::AppHandle& app, Entry entry) {
  auto path = history_path(app);
  if (!path) return;
  HistoryRead current = read_history(*path);
  std::vector<Entry>& list = current.entries;
  list.insert(list.begin(), std::move(entry));
  if (list.size() > kHistoryLimit) list.resize(kHistoryLimit);
  // What cannot be read is kept beside; if even that fails, the entry is lost, not the file.
  if (current.unusable && !platform::fs::move_aside(*path, kUnreadableTag)) return;
  (void)write_data_file(*path, serialize_history(list));
}

}  // namespace velto::store
