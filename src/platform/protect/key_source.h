// Where the per-user key is kept: the Secret Service, or a key file readable by the user alone.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/protect/sealed_box.h"

namespace velto::platform::protect {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // The stored key; none when the source answers but holds none yet; an error when it does not
  // answer or could only answer after a prompt.
  virtual Result<std::optional<SealKey>> find() = 0;
  // Keeps a first key. Returns the key the source holds afterwards: this one, or one that another
  // process stored meanwhile.
  virtual Result<SealKey> store_new(const SealKey& key) = 0;
  // The source's name in messages: "secret service", "key file".
  virtual std::string name() const { return "key source"; }
  // Why the last find() answered none, for a message: "key file: damaged (33 bytes, a key is 32)".
  virtual std::string none_reason() const { return name() + ": holds no key"; }
};

// The Secret Service on the session bus (libsecret). Items are looked up without unlocking, and a
// key is stored only into an unlocked default collection, so no prompt ever appears.
std::unique_ptr<KeySource> secret_service_key_source();

// A file holding the 32 key bytes, created with mode 0600. A damaged file (wrong size) is renamed
// aside, never deleted, when a new key is stored.
std::unique_ptr<KeySource> key_file_source(std::filesystem::path path);

}  // namespace velto::platform::protect
