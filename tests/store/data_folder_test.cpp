// The data folder against what a user or another program may leave in it: a pipe, a folder or a
// link in place of each file is answered at once and kept aside at the next write; and every
// folder and file is the user's alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "platform/protect/key_source.h"
#include "platform/protect/keyed_protection.h"
#include "store/config_json.h"
#include "store/entry_json.h"
#include "store/history.h"
#include "store/settings_file.h"
#include "support/headless_shell.h"
#include "support/odd_entries.h"
#include "support/temp_folder.h"

using namespace velto;
using namespace velto::store;
using velto::testing::answers_in_time;
using velto::testing::entry_type;
using velto::testing::files_starting;
using velto::testing::kOddEntries;
using velto::testing::mode_of;
using velto::testing::odd_entry_name;
using velto::testing::OddEntry;
using velto::testing::TempFolder;
using velto::testing::write_file;

namespace {

namespace fs = std::filesystem;

Entry entry(uint64_t n) { return {"text " + std::to_string(n), n, "Dictation", 150, "0:05", 1700000000 + n}; }

std::unique_ptr<platform::protect::DataProtection> key_file_protection(const fs::path& key) {
  std::vector<std::unique_ptr<platform::protect::KeySource>> sources;
  sources.push_back(platform::protect::key_file_source(key));
  return std::make_unique<platform::protect::KeyedProtection>(std::move(sources));
}

class DataFolder : public ::testing::Test {
 public:
  TempFolder tmp;
  fs::path dir = tmp.path() / "share" / "app.karnu.velto";
  shell::HeadlessShell app{dir};
  std::unique_ptr<platform::protect::DataProtection> protection = key_file_protection(dir / kProtectionKeyFileName);

  Config named(const char* name) {
    Config c = default_config();
    c.userName = name;
    return c;
  }
};

// One data file: what reading it gives when it is not a file, the write that replaces it, and
// whether that write left the new file in place.
struct DataFile {
  const char* name;
  const char* aside_tag;
  std::function<bool(DataFolder&)> read_gives_nothing;
  std::function<void(DataFolder&)> write;
  std::function<bool(DataFolder&)> written;
};

}  // namespace

TEST_F(DataFolder, APipeAFolderOrALinkInPlaceOfAFileIsAnsweredAtOnceAndKeptAside) {
  auto key_source = [](DataFolder& f) { return platform::protect::key_file_source(f.dir / kProtectionKeyFileName); };
  const DataFile files[] = {
      {kConfigFileName, ".unreadable-",
       [](DataFolder& f) { return load_config(f.app, *f.protection).userName.empty(); },
       [](DataFolder& f) { ASSERT_TRUE(save_config(f.app, f.named("Ann"), *f.protection)); },
       [](DataFolder& f) { return load_config(f.app, *f.protection).userName == "Ann"; }},
      {kHistoryFileName, ".unreadable-", [](DataFolder& f) { return load_history(f.app).empty(); },
       [](DataFolder& f) { add_history_entry(f.app, entry(1)); },
       [](DataFolder& f) { return load_history(f.app) == std::vector<Entry>{entry(1)}; }},
      {kProtectionKeyFileName, ".damaged-",
       [&](DataFolder& f) {
         auto found = key_source(f)->find();
         return found && !found->has_value();
       },
       [&](DataFolder& f) { ASSERT_TRUE(key_source(f)->store_new(platform::protect::SealKey::random())); },
       [&](DataFolder& f) {
         auto found = key_source(f)->find();
         return found && found->has_value();
       }},
  };
  for (const DataFile& file : files) {
    for (OddEntry kind : kOddEntries) {
      // The settings and the history are read through a link to a file (below); the protection
      // key never is: what such a link leads to is not ours to trust.
      if (kind == OddEntry::LinkToFile && std::string(file.name) != kProtectionKeyFileName) continue;
      const std::string what = std::string(file.name) + " as a " + odd_entry_name(kind);
      fs::remove_all(dir);
      fs::create_directories(dir);
      const fs::path path = dir / file.name;
      velto::testing::place(kind, path, "{}");
      const fs::file_type type = entry_type(path);

      bool nothing = false;
      ASSERT_TRUE(answers_in_time([&] { nothing = file.read_gives_nothing(*this); }, dir)) << what;
      EXPECT_TRUE(nothing) << what;
      EXPECT_EQ(entry_type(path), type) << what << ": a read leaves it alone";

      ASSERT_TRUE(answers_in_time([&] { file.write(*this); }, dir)) << what;
      EXPECT_EQ(entry_type(path), fs::file_type::regular) << what;
      EXPECT_EQ(mode_of(path), 0600) << what;
      EXPECT_TRUE(file.written(*this)) << what;
      const auto aside = files_starting(dir, std::string(file.name) + file.aside_tag);
      ASSERT_EQ(aside.size(), 1u) << what;
      EXPECT_EQ(entry_type(aside[0]), type) << what << ": kept as it was";
    }
  }
}

TEST_F(DataFolder, SettingsAndHistoryLinkedToAFileAreReadAndWrittenThroughTheLink) {
  // Kept in a folder of the user's own and linked into place: one absolute link, one relative
  // chain of two links.
  const fs::path own = tmp.path() / "dotfiles";
  fs::create_directories(own);
  fs::create_directories(dir);
  Config ann = named("Ann");
  ann.onboarded = true;
  write_file(own / "config.json", *serialize_config(ann, JsonLayout::Pretty));
  fs::create_symlink(own / "config.json", dir / kConfigFileName);
  write_file(own / "history.json", serialize_history({entry(1)}));
  fs::create_symlink("../../dotfiles/history.json", dir / "history-link");
  fs::create_symlink("history-link", dir / kHistoryFileName);

  Config loaded = load_config(app, *protection);
  EXPECT_TRUE(loaded.onboarded) << "no onboarding again";
  EXPECT_EQ(loaded.userName, "Ann");
  EXPECT_EQ(load_history(app), std::vector<Entry>{entry(1)});

  loaded.userName = "Bo";
  ASSERT_TRUE(save_config(app, loaded, *protection));
  add_history_entry(app, entry(2));
  for (const char* name : {kConfigFileName, kHistoryFileName}) {
    EXPECT_EQ(entry_type(dir / name), fs::file_type::symlink) << name << " stays a link";
    EXPECT_EQ(entry_type(own / name), fs::file_type::regular) << name;
    EXPECT_EQ(mode_of(own / name), 0600) << name;
    EXPECT_TRUE(files_starting(dir, std::string(name) + ".unreadable-").empty()) << name;
  }
  EXPECT_EQ(entry_type(dir / "history-link"), fs::file_type::symlink);
  EXPECT_EQ(deserialize_config(velto::testing::read_file(own / "config.json"))->userName, "Bo");
  EXPECT_EQ(*deserialize_history(velto::testing::read_file(own / "history.json")),
            (std::vector<Entry>{entry(2), entry(1)}));
  EXPECT_EQ(load_config(app, *protection).userName, "Bo");
  EXPECT_EQ(std::distance(fs::directory_iterator(own), {}), 2) << "no temporary file left beside the targets";

  // A link that ends at a folder is still refused (pipes and dangling links are above).
  fs::remove(dir / kConfigFileName);
  fs::create_directory(own / "folder");
  fs::create_symlink(own / "folder", dir / kConfigFileName);
  EXPECT_FALSE(load_config(app, *protection).onboarded);
  ASSERT_TRUE(save_config(app, named("Cy"), *protection));
  EXPECT_EQ(entry_type(dir / kConfigFileName), fs::file_type::regular);
  const auto aside = files_starting(dir, std::string(kConfigFileName) + ".unreadable-");
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(entry_type(aside[0]), fs::file_type::symlink);
  EXPECT_TRUE(fs::is_empty(own / "folder"));
}

TEST_F(DataFolder, FolderAndFilesAreTheUsersAloneWhateverTheUmask) {
  const mode_t old = ::umask(0);
  // A first start: the folder and its missing parents are made.
  (void)load_config(app, *protection);
  EXPECT_EQ(mode_of(dir), 0700);
  EXPECT_EQ(mode_of(dir.parent_path()), 0700);
  ASSERT_TRUE(save_config(app, named("Ann"), *protection));
  add_history_entry(app, entry(1));
  Config keyed = named("Ann");
  keyed.polish.cloud_key = "secret";
  ASSERT_TRUE(save_config(app, keyed, *protection));
  for (const char* name : {kConfigFileName, kHistoryFileName, kProtectionKeyFileName})
    EXPECT_EQ(mode_of(dir / name), 0600) << name;

  // What an older version left open is closed at the next start, before anything is written.
  ::chmod(dir.c_str(), 0755);
  for (const char* name : {kConfigFileName, kHistoryFileName}) ::chmod((dir / name).c_str(), 0644);
  (void)load_config(app, *protection);
  EXPECT_EQ(mode_of(dir), 0700);
  EXPECT_EQ(mode_of(dir / kConfigFileName), 0600);
  (void)load_history(app);
  EXPECT_EQ(mode_of(dir / kHistoryFileName), 0600);

  // Written anew, a file is the user's alone again.
  ::chmod((dir / kHistoryFileName).c_str(), 0644);
  write_file(dir / kConfigFileName, "not settings");
  ::chmod((dir / kConfigFileName).c_str(), 0644);
  ASSERT_TRUE(save_config(app, named("Bo"), *protection));
  add_history_entry(app, entry(2));
  ::umask(old);
  EXPECT_EQ(mode_of(dir / kConfigFileName), 0600);
  EXPECT_EQ(mode_of(dir / kHistoryFileName), 0600);
  EXPECT_EQ(load_history(app).size(), 2u);
}
