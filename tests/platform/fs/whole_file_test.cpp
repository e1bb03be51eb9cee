// Whole-file writes and the system's error texts: one form for every caller.
#include "platform/fs/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "platform/fs/os_error.h"
#include "platform/fs/output_file.h"
#include "support/temp_folder.h"

namespace velto::platform::fs {
namespace {

using velto::testing::files_starting;
using velto::testing::read_file;
using velto::testing::TempFolder;
using velto::testing::write_file;

TEST(OsError, TheSystemsMessageWithItsNumber) {
  EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
}

TEST(WholeFile, FailuresReadInTheOneFormAndLeaveNoTemporaryFile) {
  TempFolder tmp;
  write_file(tmp.path() / "plain", "x");
  struct Case {
    std::filesystem::path path;
    std::string error;
  } cases[] = {
      {tmp.path() / "plain" / "below", "Not a directory (os error 20)"},
      {tmp.path() / "missing" / "file", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto w = write_file_atomic(c.path, "text");
    ASSERT_FALSE(w) << c.path;
    EXPECT_EQ(w.error(), c.error);
  }
  std::filesystem::create_directories(tmp.path() / "folder");
  auto out = OutputFile::create(tmp.path() / "folder");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Is a directory (os error 21)");
  EXPECT_TRUE(files_starting(tmp.path(), ".").empty());
}

TEST(WholeFile, OwnerOnlyFilesAreReadableByTheirOwnerWhateverTheUmask) {
  TempFolder tmp;
  const mode_t old = ::umask(0277);
  auto made = create_file_exclusive(tmp.path() / "key", "secret", Access::OwnerOnly);
  ::umask(old);
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(*made);
  struct stat st {};
  ASSERT_EQ(::stat((tmp.path() / "key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second creation keeps the first file's contents.
  auto again = create_file_exclusive(tmp.path() / "key", "other", Access::OwnerOnly);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(*again);
  EXPECT_EQ(read_file(tmp.path() / "key"), "secret");
}

TEST(WholeFile, MovedAsideFilesNeverReplaceEachOther) {
  TempFolder tmp;
  const auto path = tmp.path() / "config.json";
  for (const char* contents : {"first", "second", "third"}) {
    write_file(path, contents);
    auto aside = move_aside(path, ".unreadable-");
    ASSERT_TRUE(aside) << aside.error();
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  std::set<std::string> kept;
  for (const auto& p : files_starting(tmp.path(), "config.json.unreadable-")) kept.insert(read_file(p));
  EXPECT_EQ(kept, (std::set<std::string>{"first", "second", "third"}));
}

TEST(WholeFile, ReadsTellMissingFromRefusedAndFromFolders) {
  TempFolder tmp;
  write_file(tmp.path() / "target", "bytes");
  std::filesystem::create_symlink(tmp.path() / "target", tmp.path() / "link");
  EXPECT_EQ(read_whole_file(tmp.path() / "link").bytes, "bytes");
  const FileRead refused = read_whole_file(tmp.path() / "link", Links::Refuse);
  EXPECT_EQ(refused.state, FileState::Unreadable);
  EXPECT_EQ(os_error_text(refused.error), "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_whole_file(tmp.path() / "none").state, FileState::Missing);
  EXPECT_EQ(read_whole_file(tmp.path()).state, FileState::NotAFile);
}

}  // namespace
}  // namespace velto::platform::fs
