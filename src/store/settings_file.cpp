#include "store/settings_file.h"

#include "base/utf8.h"
#include "platform/fs/whole_file.h"
#include "store/access_keys.h"
#include "base/build_config.h"
#include "store/config_json.h"
#include "store/data_folder.h"
#include "store/device_id.h"

namespace velto::store {

namespace {

// The record in the file, or none when there is no usable one.
std::optional<Config> read_settings(const std::filesystem::path& path, platform::fs::FileState* state = nullptr) {
  platform::fs::FileRead f = platform::fs::read_whole_file(path, platform::fs::Links::Refuse);
  if (state) *state = f.state;
  if (f.state != platform::fs::FileState::Present || !is_valid_utf8(f.bytes)) return std::nullopt;
  auto c = deserialize_config(f.bytes);
  if (!c) return std::nullopt;
  return std::move(*c);
}

}  // namespace

Result<std::filesystem::path> config_path(shell::AppHandle& app) { return data_file_path(app, kConfigFileName); }

std::shared_ptr<platform::protect::DataProtection> app_data_protection(shell::AppHandle& app) {
  auto dir = app.app_data_dir();
  return platform::protect::user_data_protection(dir ? *dir / kProtectionKeyFileName : std::filesystem::path());
}

Config load_config(shell::AppHandle& app) {
  auto protection = app_data_protection(app);
  return load_config(app, *protection);
}

Config load_config(shell::AppHandle& app, platform::protect::DataProtection& protection) {
  Config c = default_config();
  if (auto path = config_path(app)) {
    if (auto stored = read_settings(*path)) c = std::move(*stored);
  }
  c.transcribe.apiKey = unprotect_access_key(protection, c.transcribe.apiKey);
  c.polish.cloud_key = unprotect_access_key(protection, c.polish.cloud_key);

  c.transcribe.endpoint = kBuiltinTranscribeUrl;
  c.transcribe.enabled = true;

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
  VELTO_TRY(path, config_path(app));
  Config file_form = config;
  VELTO_TRY(api_key, protect_access_key(protection, config.transcribe.apiKey));
  VELTO_TRY(cloud_key, protect_access_key(protection, config.polish.cloud_key));
  file_form.transcribe.apiKey = std::move(api_key);
  file_form.polish.cloud_key = std::move(cloud_key);
  VELTO_TRY(text, serialize_config(file_form, JsonLayout::Pretty));

  // Settings that no longer read are kept beside, not overwritten.
  platform::fs::FileState state = platform::fs::FileState::Missing;
  if (!read_settings(path, &state) && state != platform::fs::FileState::Missing) {
    VELTO_TRY(aside, platform::fs::move_aside(path, kUnreadableTag));
  }
  return platform::fs::write_file_atomic(path, text, platform::fs::Access::OwnerOnly);
}

}  // namespace velto::store
