/*
 * Seals and opens values under the keys of an ordered list of sources, with one mutex around every
 * call. Keys found are cached per source, so later calls skip the lookup. protect uses the first
 * source that yields or stores a key, and unprotect tries each source in turn. Both join each
 * source's failure into one "; "-separated message, and user_data_protection keeps one instance
 * per key-file path for the whole process.
 */
#include "platform/protect/keyed_protection.h"

#include <map>

namespace velto::platform::protect {

KeyedProtection::KeyedProtection(std::vector<std::unique_ptr<KeySource>> sources)
    : sources_(std::move(sources)), cached_(sources_.size()) {}

Result<std::optional<SealKey>> KeyedProtection::key_of(size_t i) {
  // Only a found key is cached, so a source that failed or held none is asked again on the next
  // call.
  if (cached_[i]) return cached_[i];
  VELTO_TRY(found, sources_[i]->find());
  if (found) cached_[i] = found;
  return found;
}

Result<std::string> KeyedProtection::protect(std::string_view clear) {
  std::lock_guard g(mutex_);
  std::string why;
  for (size_t i = 0; i < sources_.size(); ++i) {
    auto key = key_of(i);
    if (!key) {
      why += (why.empty() ? "" : "; ") + key.error();
      continue;
    }
    if (!*key) {
      // The source may answer with a key another process stored first, so the cache takes what it
      // returns, not the random key.
      auto stored = sources_[i]->store_new(SealKey::random());
      if (!stored) {
        why += (why.empty() ? "" : "; ") + stored.error();
        continue;
      }
      cached_[i] = *stored;
    }
    // Sealing stops at the first source with a key, and later sources are not asked.
    return seal(*cached_[i], clear);
  }
  return err("no place to keep the protection key: " + (why.empty() ? std::string("none configured") : why));
}

Result<std::string> KeyedProtection::unprotect(std::string_view blob) {
  std::lock_guard g(mutex_);
  std::string why;
  auto note = [&why](const std::string& reason) { why += (why.empty() ? "" : "; ") + reason; };
  for (size_t i = 0; i < sources_.size(); ++i) {
    auto key = key_of(i);
    if (!key) {
      note(key.error());
    } else if (!*key) {
      // The source's own reason for holding none, such as the key file's damage text.
      note(sources_[i]->none_reason());
    } else if (auto clear = open_sealed(**key, blob)) {
      return clear;
    } else {
      note(sources_[i]->name() + ": " + clear.error());
    }
  }
  return err(why.empty() ? std::string("no key source configured") : why);
}

std::shared_ptr<DataProtection> user_data_protection(const std::filesystem::path& key_file) {
  static std::mutex mutex;
  static std::map<std::filesystem::path, std::shared_ptr<DataProtection>> by_file;
  std::lock_guard g(mutex);
  // The first call for a path makes an empty slot, filled just below. An empty path gives a
  // protection backed by the Secret Service alone.
  auto& slot = by_file[key_file];
  if (!slot) {
    std::vector<std::unique_ptr<KeySource>> sources;
    sources.push_back(secret_service_key_source());
    if (!key_file.empty()) sources.push_back(key_file_source(key_file));
    slot = std::make_shared<KeyedProtection>(std::move(sources));
  }
  return slot;
}

}  // namespace velto::platform::protect
