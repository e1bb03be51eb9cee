// The history file: front insert, the 200 cap, strict reading, and unusable files kept aside; the
// reply text of get_history answers the same list in every state.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "store/entry_json.h"
#include "store/history.h"
#include "support/headless_shell.h"
#include "support/temp_folder.h"

using namespace velto;
using namespace velto::store;
using velto::testing::files_starting;
using velto::testing::read_file;
using velto::testing::TempFolder;
using velto::testing::write_file;

namespace {

// Fields vary with n: text "text n", n words and created_at 1700000000 + n, so each entry compares
// unequal to every other.
Entry entry(uint64_t n) { return {"text " + std::to_string(n), n, "Dictation", 150, "0:05", 1700000000 + n}; }

// entry(0) through entry(count - 1), in that order.
std::vector<Entry> entries(uint64_t count) {
  std::vector<Entry> out;
  for (uint64_t i = 0; i < count; ++i) out.push_back(entry(i));
  return out;
}

// The list as load_history reads it; the reply text must say the same.
std::vector<Entry> listed(shell::HeadlessShell& app) {
  auto list = load_history(app);
  EXPECT_EQ(load_history_json(app), serialize_history(list));
  return list;
}

class History : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(dir); }
  TempFolder tmp;
  std::filesystem::path dir = tmp.path() / "app.karnu.velto";
  shell::HeadlessShell app{dir};
  std::filesystem::path file() const { return dir / "history.json"; }
};

}  // namespace

// No file exists until the first entry, and then it is written in the compact layout with the keys
// in the order shown.
TEST_F(History, FirstEntryCreatesACompactFile) {
  EXPECT_TRUE(listed(app).empty());
  EXPECT_FALSE(std::filesystem::exists(file()));
  add_history_entry(app, entry(7));
  EXPECT_EQ(
      read_file(file()),
      R"([{"text":"text 7","words":7,"source":"Dictation","wpm":150,"duration":"0:05","created_at":1700000007}])");
  EXPECT_EQ(listed(app), std::vector<Entry>{entry(7)});
}

// A stored file longer than 200 is still read whole; adding keeps the new entry first and cuts the
// list to 200. With 250 stored the result is entry(1000), entry(0) … entry(198), so the back is
// entry(198) in every case, as it is for 199 stored plus one.
TEST_F(History, NewestFirstAndCappedAt200) {
  struct Case {
    uint64_t stored;
    size_t after;
  } cases[] = {{199, 200}, {200, 200}, {250, 200}};
  for (const auto& c : cases) {
    write_file(file(), serialize_history(entries(c.stored)));
    EXPECT_EQ(listed(app).size(), c.stored) << "a longer file is answered whole";
    add_history_entry(app, entry(1000));
    auto list = listed(app);
    ASSERT_EQ(list.size(), c.after);
    EXPECT_EQ(list.front(), entry(1000));
    EXPECT_EQ(list[1], entry(0));
    EXPECT_EQ(list.back(), entry(198)) << c.stored;
  }
}

// Keys in another order with an unknown nested field, and an entry written as a bare array of the
// six values, both read as the same entries.
TEST_F(History, ReadsOtherLayoutsOfTheSameEntries) {
  write_file(file(),
             "[\n  {\"created_at\": 1700000001, \"wpm\": 150, \"extra\": {\"a\": [1, 2]}, \"duration\": \"0:05\",\n"
             "   \"source\": \"Dictation\", \"words\": 1, \"text\": \"text 1\"},\n"
             "  [\"text 2\", 2, \"Dictation\", 150, \"0:05\", 1700000002]\n]\n");
  EXPECT_EQ(listed(app), (std::vector<Entry>{entry(1), entry(2)}));
}

// Each malformed file reads as empty and is left unchanged. The next addition moves it aside as
// one history.json.unreadable-* file holding the same bytes and starts a new list with only the
// added entry.
TEST_F(History, UnusableFileReadsEmptyAndSurvivesTheNextAddition) {
  const std::string good = serialize_entry(entry(1));
  const std::string cases[] = {
      R"([{"text":"t","words":1,"source":"Dictation","duration":"0:01","created_at":1}])",  // no wpm
      R"([{"text":"t","words":3.0,"source":"D","wpm":1,"duration":"0:01","created_at":1}])",
      R"([{"text":"t","words":-1,"source":"D","wpm":1,"duration":"0:01","created_at":1}])",
      "\xEF\xBB\xBF[" + good + "]",
      "[" + good + "]x",
      "[" + good + "]" + std::string("\0tail", 5),  // not the end of the file
      "[" + good + std::string("\0]", 2),
      "[" + good + ",{\"text\":\"\xFF\"}]",
      "{}",
  };
  for (const auto& bytes : cases) {
    // A fresh folder per case, so exactly one file is set aside each time.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    write_file(file(), bytes);
    EXPECT_TRUE(listed(app).empty()) << bytes;
    EXPECT_EQ(read_file(file()), bytes);
    add_history_entry(app, entry(5));
    auto aside = files_starting(dir, "history.json.unreadable-");
    ASSERT_EQ(aside.size(), 1u) << bytes;
    EXPECT_EQ(read_file(aside[0]), bytes);
    EXPECT_EQ(listed(app), std::vector<Entry>{entry(5)});
  }
}

TEST_F(History, TheReplyTextFollowsEveryChangeOfTheFile) {
  add_history_entry(app, entry(1));
  EXPECT_EQ(load_history_json(app), serialize_history({entry(1)}));
  // Rewritten by someone else with as many bytes: read again, not taken from before.
  write_file(file(), serialize_history({entry(2)}));
  EXPECT_EQ(load_history_json(app), serialize_history({entry(2)}));
  add_history_entry(app, entry(3));
  EXPECT_EQ(load_history_json(app), serialize_history({entry(3), entry(2)}));
  // Another layout is answered in the compact one.
  write_file(file(), "[ " + serialize_entry(entry(4)) + " ]\n");
  EXPECT_EQ(load_history_json(app), serialize_history({entry(4)}));
  // A broken or missing file answers the empty list text.
  write_file(file(), "[broken");
  EXPECT_EQ(load_history_json(app), "[]");
  std::filesystem::remove(file());
  EXPECT_EQ(load_history_json(app), "[]");
}

// With no data folder known, the path is an error and additions vanish. With a regular file where
// a parent folder should be, nothing gets written and the list stays empty.
TEST_F(History, NoFolderMeansNothingIsReadOrWritten) {
  shell::HeadlessShell nowhere{};
  EXPECT_FALSE(history_path(nowhere));
  EXPECT_EQ(history_path(nowhere).error(), "app_data_dir: unknown path");
  EXPECT_TRUE(listed(nowhere).empty());
  add_history_entry(nowhere, entry(1));  // dropped without notice

  write_file(tmp.path() / "plain-file", "x");
  shell::HeadlessShell blocked{tmp.path() / "plain-file" / "app.karnu.velto"};
  add_history_entry(blocked, entry(1));
  EXPECT_TRUE(listed(blocked).empty());
}

namespace {

// A data folder on a tmpfs of 64 KiB of its own (the tests run as root), filled to the last byte on
// demand.
class FullDisk : public ::testing::Test {
 protected:
  // Mounting needs privilege. Without it the test is skipped rather than failed, and mounted keeps
  // TearDown from unmounting what was never mounted.
  void SetUp() override {
    std::filesystem::create_directories(dir);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
      GTEST_SKIP() << "no tmpfs could be mounted: " << std::strerror(errno);
    mounted = true;
  }
  void TearDown() override {
    if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
  }
  // Writes 4096-byte pieces until one falls short, then halves the piece size (2048, 1024, … 1) so
  // the last free bytes are used too; the loop ends when halving 1 gives 0.
  void fill() {
    const int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    for (size_t piece = block.size(); piece > 0; piece /= 2)
      while (::write(fd, block.data(), piece) == static_cast<ssize_t>(piece)) {
      }
    ::close(fd);
  }
  void make_room() { std::filesystem::remove(dir / "filler"); }

  TempFolder tmp;
  std::filesystem::path dir = tmp.path() / "app.karnu.velto";
  shell::HeadlessShell app{dir};
  bool mounted = false;
};

}  // namespace

// The entry that cannot be written is reported on stderr and held in memory while the file keeps
// entry(1). Once room is made, the next addition writes the held entries with it (4, 3, 2, 1) and
// reports nothing, and they are not written again with entry 5.
TEST_F(FullDisk, AnEntryThatCannotBeWrittenIsReportedKeptAndWrittenWithTheNext) {
  add_history_entry(app, entry(1));
  fill();

  ::testing::internal::CaptureStderr();
  add_history_entry(app, entry(2));
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "[history] history.json could not be written (No space left on device (os error 28)); 1 entry is "
                  "kept and written with the next one\n");
  EXPECT_EQ(listed(app), std::vector<Entry>{entry(1)}) << "the file keeps its entries";

  ::testing::internal::CaptureStderr();
  add_history_entry(app, entry(3));
  said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("2 entries are kept"), std::string::npos) << said;

  make_room();
  ::testing::internal::CaptureStderr();
  add_history_entry(app, entry(4));
  said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "");
  EXPECT_EQ(listed(app), (std::vector<Entry>{entry(4), entry(3), entry(2), entry(1)}));
  // Written once: the next entry does not bring them again.
  add_history_entry(app, entry(5));
  EXPECT_EQ(listed(app).size(), 5u);
  // No temporary file from the failed writes may be left in the folder.
  for (const auto& f : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(f.path().filename().string().find(".tmp-"), std::string::npos) << f.path();
}
