#include <string.h>

#include <system_error>

#include "platform/fs/os_error.h"
#include "platform/fs/whole_file.h"
#include "platform/protect/key_source.h"

namespace velto::platform::protect {

namespace stdfs = std::filesystem;

namespace {

enum class FileKey { Missing, Damaged, Present };

struct ReadKey {
  FileKey state = FileKey::Missing;
  SealKey key;
  std::string damage;  // what is wrong with a damaged file
};

std::string key_file_error(int error_number) { return "key file: " + fs::os_error_text(error_number); }

Result<ReadKey> read_key(const stdfs::path& path) {
  ReadKey out;
  // A link could point the key at a file another user controls.
  fs::FileRead file = fs::read_whole_file(path, fs::Links::Refuse);
  if (file.state == fs::FileState::Missing) return out;
  if (file.state == fs::FileState::Unreadable) return err(key_file_error(file.error));
  // Something other than a file (a folder, a pipe, a link) is damaged too, and set aside like one.
  auto key = SealKey::from_bytes(file.bytes);
  ::explicit_bzero(file.bytes.data(), file.bytes.size());
  if (!key) {
    out.state = FileKey::Damaged;
    out.damage = file.state == fs::FileState::Present
                     ? std::to_string(file.bytes.size()) + " bytes, a key is " + std::to_string(SealKey::kSize)
                     : std::string("not a regular file");
    return out;
  }
  out.state = FileKey::Present;
  out.key = *key;
  return out;
}

class KeyFileSource : public KeySource {
 public:
  explicit KeyFileSource(stdfs::path path) : path_(std::move(path)) {}

  Result<std::optional<SealKey>> find() override {
    VELTO_TRY(read, read_key(path_));
    none_reason_ = read.state == FileKey::Damaged ? "key file: damaged (" + read.damage + ")" : "key file: none yet";
    if (read.state != FileKey::Present) return std::optional<SealKey>();
    return std::optional<SealKey>(read.key);
  }

  std::string name() const override { return "key file"; }
  std::string none_reason() const override { return none_reason_; }

  Result<SealKey> store_new(const SealKey& key) override {
    VELTO_TRY(read, read_key(path_));
    if (read.state == FileKey::Present) return read.key;
    if (read.state == FileKey::Damaged) {
      // Kept, never deleted. Gone meanwhile is as good as moved.
      auto aside = fs::move_aside(path_, ".damaged-");
      std::error_code ec;
      if (!aside && std::filesystem::symlink_status(path_, ec).type() != std::filesystem::file_type::not_found)
        return err("key file: " + aside.error());
    }
    // Never replaces a key that another process stored first.
    auto made = fs::create_file_exclusive(path_, key.bytes(), fs::Access::OwnerOnly);
    if (!made) return err("key file: " + made.error());
    if (*made) return key;
    VELTO_TRY(theirs, read_key(path_));
    if (theirs.state != FileKey::Present) return err("key file: damaged");
    return theirs.key;
  }

 private:
  stdfs::path path_;
  std::string none_reason_ = "key file: none yet";
};

}  // namespace

std::unique_ptr<KeySource> key_file_source(stdfs::path path) {
  return std::make_unique<KeyFileSource>(std::move(path));
}

}  // namespace velto::platform::protect
