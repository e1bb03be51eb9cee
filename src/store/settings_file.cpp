/*
 * Loads and saves config.json, keeping the two access keys sealed in the file and clear in memory.
 * load_config starts from the defaults and takes the stored record only when the file is present,
 * valid UTF-8 and parses. It then opens each key, forces the built-in recognition service on, and
 * fills an empty deviceId. save_config rereads the current file, passes each new key together with
 * the stored one to file_form_of_key, and moves a file that exists but cannot be read aside before
 * writing the new one.
 */
#include "store/settings_file.h"

#include <mutex>

#include "base/build_config.h"
#include "base/diagnostic_line.h"
#include "base/utf8.h"
#include "platform/fs/whole_file.h"
#include "store/access_keys.h"
#include "store/config_json.h"
#include "store/data_folder.h"
#include "store/device_id.h"

namespace velto::store {

namespace {

// The record in the file, or none when there is no usable one.
std::optional<Config> read_settings(const std::filesystem::path& path, platform::fs::FileState* state = nullptr) {
  platform::fs::FileRead f = read_data_file(path);
  if (state) *state = f.state;
  // A missing, unreadable or non-UTF-8 file and a failed parse all give nullopt; only state tells
  // them apart.
  if (f.state != platform::fs::FileState::Present || !is_valid_utf8(f.bytes)) return std::nullopt;
  auto c = deserialize_config(f.bytes);
  if (!c) return std::nullopt;
  return std::move(*c);
}

// Says why stored keys do not open. Every dictation and every get_config loads the file, so the
// same sealed values are reported once, not at each load.
void report_unopened_keys(const std::string& stored, const std::string& why) {
  // These function-local statics are shared by every thread and every call; the mutex guards last.
  static std::mutex mutex;
  static std::string last;
  std::lock_guard g(mutex);
  // Two loads with the same sealed text produce one line; a change to either stored key reports
  // again.
  if (stored == last) return;
  last = stored;
  write_diagnostic("[settings] the access keys could not be opened (" + why + "); they stay in " + kConfigFileName +
                   " as they are until a new key is entered");
}

// Opens both keys in place; a key that does not open is empty, and the line says why.
void open_keys(Config& c, platform::protect::DataProtection& protection) {
  // stored gathers the sealed text of each failed key, one per line, as the value to compare for
  // repeats; why joins the "name: error" parts with "; ".
  std::string stored, why;
  auto open = [&](std::string& key, const char* name) {
    auto clear = open_access_key(protection, key);
    if (clear) {
      key = std::move(*clear);
      return;
    }
    stored += key + '\n';
    why += (why.empty() ? "" : "; ") + std::string(name) + ": " + clear.error();
    // A key that does not open is cleared, so the loaded record never passes sealed text along as
    // a clear key.
    key.clear();
  };
  // apiKey is tried first, so it comes first in both stored and the message.
  open(c.transcribe.apiKey, "apiKey");
  open(c.polish.cloud_key, "cloud_key");
  if (!why.empty()) report_unopened_keys(stored, why);
}

}  // namespace

Result<std::filesystem::path> config_path(shell::AppHandle& app) { return data_file_path(app, kConfigFileName); }

std::shared_ptr<platform::protect::DataProtection> app_data_protection(shell::AppHandle& app) {
  auto dir = app.app_data_dir();
  // When the shell cannot name the folder, an empty path is passed in place of the key file's
  // path.
  return platform::protect::user_data_protection(dir ? *dir / kProtectionKeyFileName : std::filesystem::path());
}

Config load_config(shell::AppHandle& app) {
  auto protection = app_data_protection(app);
  return load_config(app, *protection);
}

// The defaults remain when the path, the read or the parse fails; keys are opened after that
// choice either way.
Config load_config(shell::AppHandle& app, platform::protect::DataProtection& protection) {
  Config c = default_config();
  if (auto path = config_path(app)) {
    if (auto stored = read_settings(*path)) c = std::move(*stored);
  }
  open_keys(c, protection);

  // These are set after the record is chosen, so a stored endpoint or a disabled flag is
  // overridden on every load. The file keeps the stored values until a save.
  c.transcribe.endpoint = kBuiltinTranscribeUrl;
  c.transcribe.enabled = true;

  // The id is derived from the path's text read as lossy UTF-8, or from an empty string when there
  // is no path.
  if (c.deviceId.empty()) {
    auto path = config_path(app);
    c.deviceId = derive_device_id(path ? utf8_lossy(path->string()) : std::string());
  }
  return c;
}

Result<void> save_config(shell::AppHandle& app, const Config& config) {
  auto protection = app_data_protection(app);
  return save_config(app, config, *protection);
}

Result<void> save_config(shell::AppHandle& app, const Config& config, platform::protect::DataProtection& protection) {
  // A path failure returns before anything is read or written.
  VELTO_TRY(path, config_path(app));
  platform::fs::FileState state = platform::fs::FileState::Missing;
  // The current file supplies each key's stored form; state separates a missing file from one that
  // is present but unusable.
  const std::optional<Config> before = read_settings(path, &state);
  // With no usable record, the empty keys of default_config serve as the stored keys.
  const Config empty_keys = default_config();
  const Config& was = before ? *before : empty_keys;

  Config file_form = config;
  VELTO_TRY(api_key, file_form_of_key(protection, config.transcribe.apiKey, was.transcribe.apiKey));
  VELTO_TRY(cloud_key, file_form_of_key(protection, config.polish.cloud_key, was.polish.cloud_key));
  file_form.transcribe.apiKey = std::move(api_key);
  file_form.polish.cloud_key = std::move(cloud_key);
  // A failure in sealing or serializing returns before the move aside, so the file is left as it
  // was.
  VELTO_TRY(text, serialize_config(file_form, JsonLayout::Pretty));

  // Settings that no longer read are kept beside, not overwritten.
  if (!before && state != platform::fs::FileState::Missing) {
    VELTO_TRY(aside, platform::fs::move_aside(path, kUnreadableTag));
  }
  return write_data_file(path, text);
}

}  // namespace velto::store
