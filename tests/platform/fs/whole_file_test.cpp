// Whole-file writes and the system's error texts: one form for every caller.
#include "platform/fs/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "platform/fs/os_error.h"
#include "platform/fs/output_file.h"
#include "support/odd_entries.h"
#include "support/temp_folder.h"

namespace velto::platform::fs {
namespace {

using velto::testing::answers_in_time;
using velto::testing::files_starting;
using velto::testing::kOddEntries;
using velto::testing::mode_of;
using velto::testing::odd_entry_name;
using velto::testing::OddEntry;
using velto::testing::place;
using velto::testing::read_file;
using velto::testing::TempFolder;
using velto::testing::write_file;

TEST(OsError, TheSystemsMessageWithItsNumber) {
  // The system's message, followed by its number in parentheses.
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
  // Streamed output fails with the same text as the whole-file write.
  auto out = OutputFile::create_unique(tmp.path() / "plain", "streamed.", ".part");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Not a directory (os error 20)");
  // No entry starting with "." is left behind by either kind of write.
  EXPECT_TRUE(files_starting(tmp.path(), ".").empty());
}

TEST(WholeFile, OwnerOnlyFilesAreReadableByTheirOwnerWhateverTheUmask) {
  TempFolder tmp;
  // Umask 0277 would leave 0400 on a file made 0600, so the 0600 checked below means the mode is
  // set regardless of the umask.
  const mode_t old = ::umask(0277);
  auto made = create_file_exclusive(tmp.path() / "key", "secret", Access::OwnerOnly);
  ::umask(old);
  ASSERT_TRUE(made) << made.error();
  // true means the file was made by this call.
  EXPECT_TRUE(*made);
  struct stat st {};
  ASSERT_EQ(::stat((tmp.path() / "key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second creation keeps the first file's contents.
  auto again = create_file_exclusive(tmp.path() / "key", "other", Access::OwnerOnly);
  ASSERT_TRUE(again) << again.error();
  // false means the file already existed; its contents and mode are left as they were.
  EXPECT_FALSE(*again);
  EXPECT_EQ(read_file(tmp.path() / "key"), "secret");
}

TEST(WholeFile, MovedAsideFilesNeverReplaceEachOther) {
  TempFolder tmp;
  const auto path = tmp.path() / "config.json";
  for (const char* contents : {"first", "second", "third"}) {
    write_file(path, contents);
    // Each round moves the current file aside under the same suffix, and three rounds leave three
    // separate files.
    auto aside = move_aside(path, ".unreadable-");
    ASSERT_TRUE(aside) << aside.error();
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  std::set<std::string> kept;
  for (const auto& p : files_starting(tmp.path(), "config.json.unreadable-")) kept.insert(read_file(p));
  // All three contents survive, so no move landed on an earlier one.
  EXPECT_EQ(kept, (std::set<std::string>{"first", "second", "third"}));
}

TEST(WholeFile, ReadsTellMissingFromRefusedAndFromFolders) {
  TempFolder tmp;
  write_file(tmp.path() / "target", "bytes");
  std::filesystem::create_symlink(tmp.path() / "target", tmp.path() / "link");
  // By default the link is followed to the file.
  EXPECT_EQ(read_whole_file(tmp.path() / "link").bytes, "bytes");
  // With Refuse the link counts as not a file, and the error number is kept in the FileRead.
  const FileRead refused = read_whole_file(tmp.path() / "link", Links::Refuse);
  EXPECT_EQ(refused.state, FileState::NotAFile);
  EXPECT_EQ(os_error_text(refused.error), "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(read_whole_file(tmp.path() / "none").state, FileState::Missing);
  // A folder is NotAFile, not Missing.
  EXPECT_EQ(read_whole_file(tmp.path()).state, FileState::NotAFile);
  // Below a file, the path cannot be opened at all.
  EXPECT_EQ(read_whole_file(tmp.path() / "target" / "x", Links::Refuse).state, FileState::Unreadable);
}

TEST(WholeFile, NothingButARegularFileIsReadOrWrittenAndNothingWaits) {
  TempFolder tmp;
  for (OddEntry kind : kOddEntries) {
    const auto path = tmp.path() / (std::string("entry-") + odd_entry_name(kind));
    place(kind, path, "bytes");
    const bool followed_to_a_file = kind == OddEntry::LinkToFile;
    const bool missing_when_followed = kind == OddEntry::DanglingLink;
    FileRead follow, refuse;
    // answers_in_time fails the case if the reads block, as opening a pipe for reading could.
    ASSERT_TRUE(answers_in_time(
        [&] {
          follow = read_whole_file(path);
          refuse = read_whole_file(path, Links::Refuse);
        },
        tmp.path()))
        << odd_entry_name(kind);
    // Followed, only a link to a file reads as Present and a dangling link as Missing; every other
    // entry is NotAFile.
    EXPECT_EQ(follow.state, followed_to_a_file      ? FileState::Present
                            : missing_when_followed ? FileState::Missing
                                                    : FileState::NotAFile)
        << odd_entry_name(kind);
    // With links refused every odd entry, a link to a file included, is NotAFile.
    EXPECT_EQ(refuse.state, FileState::NotAFile) << odd_entry_name(kind);
  }
  // The link's target, named after the entry plus ".target", keeps its bytes.
  EXPECT_EQ(read_file(tmp.path() / "entry-link to a file.target"), "bytes");
}

TEST(WholeFile, AWriteThatFollowsLinksReplacesTheFileAtTheirEndAndKeepsThem) {
  TempFolder tmp;
  namespace stdfs = std::filesystem;
  stdfs::create_directories(tmp.path() / "own");
  write_file(tmp.path() / "own" / "file", "old");
  stdfs::create_symlink(tmp.path() / "own" / "file", tmp.path() / "absolute");
  stdfs::create_symlink("own/file", tmp.path() / "relative");
  // chain leads to relative, which leads to own/file, so following takes two steps.
  stdfs::create_symlink("relative", tmp.path() / "chain");
  for (const char* name : {"absolute", "relative", "chain"}) {
    const auto path = tmp.path() / name;
    // Each write lands in own/file and leaves the link itself in place.
    ASSERT_TRUE(write_file_atomic(path, name, Access::OwnerOnly, Links::Follow)) << name;
    EXPECT_EQ(velto::testing::entry_type(path), stdfs::file_type::symlink) << name;
    EXPECT_EQ(read_file(tmp.path() / "own" / "file"), name);
    // OwnerOnly gives 0600 to the file at the end of the links.
    EXPECT_EQ(mode_of(tmp.path() / "own" / "file"), 0600);
  }
  // own holds the one file only.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(tmp.path() / "own"), {}), 1) << "no temporary file left";

  // Links that end elsewhere are replaced themselves, as without following; what they lead to stays.
  for (OddEntry kind : {OddEntry::LinkToPipe, OddEntry::DanglingLink}) {
    const auto path = tmp.path() / (std::string("entry-") + odd_entry_name(kind));
    place(kind, path);
    // A link whose end is not a regular file is replaced by a regular file, and a link to a pipe
    // does not block.
    ASSERT_TRUE(answers_in_time([&] { ASSERT_TRUE(write_file_atomic(path, "new", Access::Default, Links::Follow)); },
                                tmp.path()))
        << odd_entry_name(kind);
    EXPECT_EQ(velto::testing::entry_type(path), stdfs::file_type::regular) << odd_entry_name(kind);
    EXPECT_EQ(read_file(path), "new");
  }
  // The pipe the link led to is still there.
  EXPECT_EQ(velto::testing::entry_type(tmp.path() / "entry-link to a pipe.target"), stdfs::file_type::fifo);

  // Without following, a link is replaced by the file.
  ASSERT_TRUE(write_file_atomic(tmp.path() / "absolute", "plain"));
  EXPECT_EQ(velto::testing::entry_type(tmp.path() / "absolute"), stdfs::file_type::regular);
  // own/file keeps "chain", the text from the last write in the loop.
  EXPECT_EQ(read_file(tmp.path() / "own" / "file"), "chain");
}

TEST(WholeFile, PrivateFoldersAndFilesWhateverTheUmask) {
  TempFolder tmp;
  // Umask 0 would leave group and other bits on, so the 0700 and 0600 checked below come from the
  // code itself.
  const mode_t old = ::umask(0);
  const auto dir = tmp.path() / "share" / "app";
  auto made = create_private_folder(dir);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(mode_of(dir), 0700);
  // Parent folders made along the way get 0700 as well.
  EXPECT_EQ(mode_of(dir.parent_path()), 0700) << "missing parents too";

  // Folders and files of older versions lose every right of group and others, and keep the owner's.
  std::filesystem::create_directories(tmp.path() / "open");
  ::chmod((tmp.path() / "open").c_str(), 0755);
  // An existing 0755 folder is narrowed to 0700.
  ASSERT_TRUE(create_private_folder(tmp.path() / "open"));
  EXPECT_EQ(mode_of(tmp.path() / "open"), 0700);
  write_file(tmp.path() / "open" / "file", "x");
  ::chmod((tmp.path() / "open" / "file").c_str(), 0664);
  make_file_private(tmp.path() / "open" / "file");
  EXPECT_EQ(mode_of(tmp.path() / "open" / "file"), 0600);
  ::chmod((tmp.path() / "open" / "file").c_str(), 0444);
  make_file_private(tmp.path() / "open" / "file");
  // Only the owner's rights are kept: 0664 gives 0600, and 0444 gives 0400.
  EXPECT_EQ(mode_of(tmp.path() / "open" / "file"), 0400);

  // A link is left alone, and so is what it leads to.
  write_file(tmp.path() / "shared", "x");
  ::chmod((tmp.path() / "shared").c_str(), 0644);
  std::filesystem::create_symlink(tmp.path() / "shared", tmp.path() / "open" / "link");
  make_file_private(tmp.path() / "open" / "link");
  // The link's target keeps 0644.
  EXPECT_EQ(mode_of(tmp.path() / "shared"), 0644);

  // New files, whole or streamed.
  ASSERT_TRUE(write_file_atomic(dir / "whole", "x", Access::OwnerOnly));
  EXPECT_EQ(mode_of(dir / "whole"), 0600);
  auto out = OutputFile::create_unique(dir, "streamed.", ".part");
  ASSERT_TRUE(out) << out.error();
  // The streamed file is 0600 as well, under umask 0.
  EXPECT_EQ(mode_of(out->path()), 0600);
  ::umask(old);

  write_file(tmp.path() / "plain", "x");
  // Both a file on the path and a file at the folder's own place give the not-a-directory error.
  auto under_file = create_private_folder(tmp.path() / "plain" / "app");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error(), "Not a directory (os error 20)");
  auto is_file = create_private_folder(tmp.path() / "plain");
  ASSERT_FALSE(is_file);
  EXPECT_EQ(is_file.error(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace velto::platform::fs
