/*
 * Unpacks the single executable from a gzip tarball in two passes over the same descriptor.
 * choose_executable reads every header first and refuses the whole package on an unsafe path, a
 * link, an odd entry type, non-gzip compression, an oversized or non-ELF executable, or any count
 * of executables other than one; it answers the chosen entry's path. extract_executable then
 * rewinds the package through open_package and copies only that entry's data blocks into the
 * output descriptor, so nothing is written unless the first pass passed. Both passes build their
 * libarchive error texts with archive_fault.
 */
#include "shell/updater/package_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "platform/fs/os_error.h"
#include "shell/updater/elf_program.h"
#include "shell/updater/quantity_text.h"

namespace velto::shell::updater {

namespace {

// Lets Archive free the libarchive reader with archive_read_free whenever it goes out of scope, on
// every return path of both passes.
struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveCloser>;

// Builds the refusal text from libarchive's last error on a; when libarchive has no text, the
// message ends after "tarball".
std::string archive_fault(archive* a) {
  const char* e = archive_error_string(a);
  return std::string("updater: the package is not a readable tarball") + (e ? std::string(": ") + e : "");
}

// Reads the package from its start; it is read twice, once to choose and once to write.
Result<Archive> open_package(int package_fd) {
  // Rewinds the shared descriptor, which is what lets the same package_fd be read twice; lseek
  // answers the new offset, so anything but 0 counts as a failure.
  if (::lseek(package_fd, 0, SEEK_SET) != 0)
    return err(std::string("updater: read package: ") + platform::fs::os_message(errno));
  Archive a(archive_read_new());
  if (!a) return err("updater: read package: out of memory");
  // Only the gzip filter and the tar format are enabled; an uncompressed tar still reads, which is
  // why choose_executable checks the filter code separately.
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  // Opening already reads the first block: a file of another kind fails here.
  if (archive_read_open_fd(a.get(), package_fd, 64 * 1024) != ARCHIVE_OK) return err(archive_fault(a.get()));
  return a;
}

// A relative path that stays inside the folder it is unpacked in.
bool stays_inside(std::string_view path) {
  // An empty or absolute path is refused up front, then the path is walked step by step: for
  // "a/../b" the second step is ".." and the path is refused, while "a/..b" and "dir/" pass, since
  // only a whole step equal to ".." counts.
  if (path.empty() || path.front() == '/') return false;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view step = path.substr(0, slash);
    if (step == "..") return false;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return true;
}

// Drops trailing slashes before taking the last step, so "velto-0.2.0/velto/" and "velto" both
// answer "velto".
std::string_view base_name(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The first bytes of the current entry's data, up to n.
Result<std::string> read_head(archive* a, size_t n) {
  // Loops because archive_read_data may return fewer bytes than asked; an entry shorter than n
  // ends at r == 0, and the string is shrunk to what arrived, which not_a_program then judges.
  std::string head(n, '\0');
  size_t got = 0;
  while (got < n) {
    const la_ssize_t r = archive_read_data(a, head.data() + got, n - got);
    if (r < 0) return err(archive_fault(a));
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  head.resize(got);
  return head;
}

std::string too_large(const std::string& path, uint64_t size_limit) {
  return "updater: the package's " + path + " is larger than " + size_text(size_limit);
}

// Checks every entry; answers the path of the executable entry.
Result<std::string> choose_executable(int package_fd, uint64_t size_limit) {
  // A zero-length file is refused with its own text before libarchive opens it.
  struct stat st {};
  if (::fstat(package_fd, &st) != 0)
    return err(std::string("updater: read package: ") + platform::fs::os_message(errno));
  if (st.st_size == 0) return err("updater: the package is empty");
  VELTO_TRY(a, open_package(package_fd));
  std::optional<std::string> chosen;
  size_t named = 0;
  bool first = true;
  archive_entry* e = nullptr;
  while (true) {
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return err(archive_fault(a.get()));
    // The compression filter is only known once data has been read, so it is checked at the first
    // header: a plain tar passes open_package but is refused here.
    if (first) {
      first = false;
      if (archive_filter_code(a.get(), 0) != ARCHIVE_FILTER_GZIP)
        return err("updater: the package is not a gzip tarball");
    }
    const char* raw = archive_entry_pathname(e);
    const std::string path = raw ? raw : "";
    if (!stays_inside(path))
      return err("updater: the package's entry " + path + " would be written outside its folder");
    // A link is refused on any of three signs: a hard-link target, a symlink target or a symlink
    // file type.
    if (archive_entry_hardlink(e) || archive_entry_symlink(e) || archive_entry_filetype(e) == AE_IFLNK)
      return err("updater: the package's entry " + path + " is a link");
    const auto type = archive_entry_filetype(e);
    if (type != AE_IFREG && type != AE_IFDIR)
      return err("updater: the package's entry " + path + " is neither a file nor a folder");
    // Folders, and regular files under other names, are only checked, never counted; the
    // executable is matched on its last path step, so "velto-0.2.0/velto" matches kExecutableName.
    if (type != AE_IFREG || base_name(path) != kExecutableName) continue;
    ++named;
    // chosen keeps the last match, but named counts every match and more than one refuses the
    // package below, so the answer is always the single match.
    chosen = path;
    // The header's size, when set, is checked before any data is read; extract_executable also
    // counts the bytes the entry actually yields.
    if (archive_entry_size_is_set(e) && static_cast<uint64_t>(archive_entry_size(e)) > size_limit)
      return err(too_large(path, size_limit));
    // Only the first kElfHeadSize bytes are read; the next archive_read_next_header skips the rest
    // of the entry.
    VELTO_TRY(head, read_head(a.get(), kElfHeadSize));
    if (auto why = not_a_program(head))
      return err("updater: the package's " + path + " is not a program for " + std::string(this_machine()) +
                 " Linux: " + *why);
  }
  // first still set means EOF came before any header, so the filter check above never ran; it is
  // made here to choose between the two texts.
  if (first) {
    return err(archive_filter_code(a.get(), 0) == ARCHIVE_FILTER_GZIP ? "updater: the package is an empty tarball"
                                                                      : "updater: the package is not a gzip tarball");
  }
  if (named == 0) return err("updater: the package holds no file named " + std::string(kExecutableName));
  if (named > 1)
    return err("updater: the package holds " + std::to_string(named) + " files named " + std::string(kExecutableName));
  return *chosen;
}

// Retries interrupted writes and continues after short ones, advancing p and n by what write
// reported, until all n bytes are out.
Result<void> write_all(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return err(std::string("updater: write executable: ") + platform::fs::os_message(errno));
    p += w;
    n -= static_cast<size_t>(w);
  }
  return ok();
}

}  // namespace

// Second pass: chosen comes from a full check of the package, and open_package rewinds package_fd,
// so this reading starts again at the first entry.
Result<void> extract_executable(int package_fd, uint64_t size_limit, int fd) {
  VELTO_TRY(chosen, choose_executable(package_fd, size_limit));
  VELTO_TRY(a, open_package(package_fd));
  archive_entry* e = nullptr;
  while (true) {
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return err(archive_fault(a.get()));
    const char* raw = archive_entry_pathname(e);
    // Entries are matched on their exact full path, not their base name, so only the entry
    // choose_executable picked is written.
    if (!raw || chosen != raw || archive_entry_filetype(e) != AE_IFREG) continue;
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    la_int64_t written = 0;
    while (true) {
      // archive_read_data_block hands out blocks with their offset in the entry; for a sparse
      // entry the offsets skip the holes.
      const int d = archive_read_data_block(a.get(), &block, &size, &offset);
      if (d == ARCHIVE_EOF) {
        // A trailing hole of a sparse entry still counts towards its size.
        if (archive_entry_size_is_set(e) && ::ftruncate(fd, archive_entry_size(e)) != 0)
          return err(std::string("updater: write executable: ") + platform::fs::os_message(errno));
        return ok();
      }
      if (d != ARCHIVE_OK && d != ARCHIVE_WARN) return err(archive_fault(a.get()));
      // The header's size was checked; what the entry really holds is counted too.
      if (static_cast<uint64_t>(offset) + size > size_limit) return err(too_large(chosen, size_limit));
      // Sparse entries leave holes; the executable is written out densely.
      if (offset > written) {
        // Example: a block of 4096 bytes at offset 0 followed by one at 8192 leaves written at
        // 4096, so the descriptor moves to 8192 and the 4096 bytes between become a hole that
        // reads back as zeros.
        if (::lseek(fd, offset, SEEK_SET) < 0)
          return err(std::string("updater: write executable: ") + platform::fs::os_message(errno));
      }
      VELTO_TRY_VOID(write_all(fd, block, size));
      // written is the end of the last block written, the point the next block's offset is
      // compared with.
      written = offset + static_cast<la_int64_t>(size);
    }
  }
  // Reached only when the second pass ends without meeting the chosen path.
  return err("updater: the package holds no executable");
}

}  // namespace velto::shell::updater
