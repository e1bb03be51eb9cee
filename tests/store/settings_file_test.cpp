// The settings file: load adjustments, protected keys, unusable files kept aside, write failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "base/build_config.h"
#include "base/utf8.h"
#include "platform/fs/whole_file.h"
#include "platform/protect/keyed_protection.h"
#include "store/config_json.h"
#include "store/device_id.h"
#include "store/settings_file.h"
#include "support/headless_shell.h"
#include "support/temp_folder.h"

using namespace velto;
using namespace velto::store;
using velto::testing::files_starting;
using velto::testing::read_file;
using velto::testing::TempFolder;
using velto::testing::write_file;

namespace {

// Builds a protection whose only key source is the given file. Tests never touch a Secret Service,
// and each path stands for a separate user's key.
std::unique_ptr<platform::protect::DataProtection> key_file_protection(const std::filesystem::path& key) {
  std::vector<std::unique_ptr<platform::protect::KeySource>> sources;
  sources.push_back(platform::protect::key_file_source(key));
  return std::make_unique<platform::protect::KeyedProtection>(std::move(sources));
}

class SettingsFile : public ::testing::Test {
 protected:
  // The app folder exists before each test, so saves and loads start from an existing folder
  // unless a test removes it.
  void SetUp() override { std::filesystem::create_directories(dir); }
  TempFolder tmp;
  std::filesystem::path dir = tmp.path() / "data" / "app.karnu.velto";
  shell::HeadlessShell app{dir};
  // The user's key lives outside the app folder, so tests that clear the folder keep their key.
  std::unique_ptr<platform::protect::DataProtection> protection = key_file_protection(tmp.path() / "user.key");
  std::filesystem::path file() const { return dir / "config.json"; }

  Config load() { return load_config(app, *protection); }
  Result<void> save(const Config& c) { return save_config(app, c, *protection); }
  // What a load gives for a record that the file held as c.
  static Config adjusted(Config c, const std::string& device) {
    // A load always forces the built-in endpoint and enabled, whatever was saved, and fills the
    // device identifier only when it is empty.
    c.transcribe.endpoint = kBuiltinTranscribeUrl;
    c.transcribe.enabled = true;
    if (c.deviceId.empty()) c.deviceId = device;
    return c;
  }
  // The identifier derived from the full config.json path, which is what an empty deviceId is
  // filled with.
  std::string derived() const { return derive_device_id(file().string()); }
};

}  // namespace

TEST(DeviceId, MatchesTheKnownValues) {
  EXPECT_EQ(derive_device_id("abc"), "dev-e0f4895a251d");
  EXPECT_EQ(derive_device_id(""), "dev-6ea523c53def");
  // A result is "dev-" plus 12 characters, 16 in all, whatever the length of the path.
  EXPECT_EQ(derive_device_id("/home/ann/.local/share/app.karnu.velto/config.json").size(), 16u);
}

TEST(DeviceId, PathBytesThatAreNotUtf8BecomeReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"/home/ann", "/home/ann"},
      {"/home/\xC3\xA9", "/home/\xC3\xA9"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE0\x80", r + r},          // overlong start, then a stray continuation byte
      {"\xF0\x9F\x98", r},          // one cut-off sequence is one replacement
      {"\xED\xA0\x80", r + r + r},  // surrogates are not UTF-8
      {"\xC0\xAF", r + r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
    // is_valid_utf8 is true exactly for the inputs that the lossy conversion leaves unchanged.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST_F(SettingsFile, NoFileGivesAdjustedDefaultsAndWritesNothing) {
  Config c = load();
  EXPECT_EQ(c, adjusted(default_config(), derived()));
  EXPECT_TRUE(c.transcribe.enabled);
  EXPECT_EQ(c.transcribe.endpoint, kBuiltinTranscribeUrl);
  EXPECT_FALSE(c.onboarded);
  EXPECT_EQ(load().deviceId, c.deviceId) << "same path, same identifier";
  // Loading never writes config.json; the defaults exist in memory only.
  EXPECT_FALSE(std::filesystem::exists(file()));

  shell::HeadlessShell fresh{tmp.path() / "new" / "deeper" / "app.karnu.velto"};
  // config_path succeeds even when the shell's folder and its parents do not exist yet.
  EXPECT_TRUE(config_path(fresh));
  EXPECT_TRUE(std::filesystem::is_directory(tmp.path() / "new" / "deeper" / "app.karnu.velto"))
      << "the folder is created with its parents";
}

TEST_F(SettingsFile, RemoteSettingsAreForcedOnEveryLoad) {
  Config c = default_config();
  // Brace-initialized by position: enabled, endpoint, model, apiKey.
  c.transcribe = {false, "https://elsewhere.example", "other-model", "clear-key"};
  c.deviceId = " ";
  ASSERT_TRUE(save(c));
  // The file keeps what was saved. Only loading overrides enabled and endpoint, while model and
  // apiKey pass through.
  EXPECT_NE(read_file(file()).find("\"enabled\": false"), std::string::npos) << "saved as given";
  Config back = load();
  EXPECT_TRUE(back.transcribe.enabled);
  EXPECT_EQ(back.transcribe.endpoint, kBuiltinTranscribeUrl);
  EXPECT_EQ(back.transcribe.model, "other-model");
  EXPECT_EQ(back.transcribe.apiKey, "clear-key");
  EXPECT_EQ(back.deviceId, " ") << "a blank identifier counts as set";
}

TEST_F(SettingsFile, SavedLayoutIsThePrettyForm) {
  ASSERT_TRUE(save(default_config()));
  const std::string text = read_file(file());
  EXPECT_EQ(text.rfind("{\n  \"userName\": \"\",\n", 0), 0u) << text;
  EXPECT_EQ(text.back(), '}');
  // The saved file is exactly the pretty serialization, with nothing appended.
  EXPECT_EQ(text, *serialize_config(default_config(), JsonLayout::Pretty));
}

TEST_F(SettingsFile, AccessKeysAreProtectedOnlyInTheFile) {
  // A file that holds cloud_key as clear text.
  write_file(file(), R"({"userName":"Ann","polish":{"mode":"cloud","ollama_endpoint":"o","ollama_model":"m",)"
                     R"("cloud_endpoint":"c","cloud_model":"g","cloud_key":"sk-clear"}})");
  Config c = load();
  EXPECT_EQ(c.polish.cloud_key, "sk-clear") << "a clear key of an earlier file still loads";
  c.transcribe.apiKey = "api-secret";
  ASSERT_TRUE(save(c));
  const std::string text = read_file(file());
  EXPECT_EQ(text.find("sk-clear"), std::string::npos);
  EXPECT_EQ(text.find("api-secret"), std::string::npos);
  auto stored = deserialize_config(text);
  ASSERT_TRUE(stored);
  // On save, only the two access keys gain the protected: prefix.
  EXPECT_EQ(stored->polish.cloud_key.rfind("protected:", 0), 0u);
  EXPECT_EQ(stored->transcribe.apiKey.rfind("protected:", 0), 0u);
  EXPECT_EQ(stored->polish.cloud_endpoint, "c") << "nothing else changes";
  Config back = load();
  EXPECT_EQ(back.polish.cloud_key, "sk-clear");
  EXPECT_EQ(back.transcribe.apiKey, "api-secret");
}

TEST_F(SettingsFile, KeyOfAnotherUserLoadsEmpty) {
  Config c = default_config();
  c.userName = "Ann";
  c.transcribe.apiKey = "api-secret";
  c.polish.cloud_key = "cloud-secret";
  auto other_user = key_file_protection(tmp.path() / "other.key");
  // The values are sealed under a different key file, so this fixture's key cannot open them. They
  // load as empty strings while the other members load as saved.
  ASSERT_TRUE(save_config(app, c, *other_user));
  Config back = load();
  EXPECT_EQ(back.transcribe.apiKey, "");
  EXPECT_EQ(back.polish.cloud_key, "");
  EXPECT_EQ(back.userName, "Ann");

  // Damaged protected values load empty too.
  for (const char* v : {"protected:", "protected:!!!", "protected:AAAA", "protected:aGVsbG8="}) {
    Config d = default_config();
    d.polish.cloud_key = v;
    write_file(file(), *serialize_config(d, JsonLayout::Pretty));
    EXPECT_EQ(load().polish.cloud_key, "") << v;
  }
}

TEST_F(SettingsFile, UnusableFileLoadsDefaultsAndIsKeptAsideOnSave) {
  const std::string theme_without_radius =
      R"({"onboarded":true,"theme":{"productName":"Velto","dark":false,"fontPairing":"Clean","density":"Regular"}})";
  // Each text is unusable for a different reason: a nested member missing, extra text, a 0 byte, a
  // leading byte order mark, a string that is not UTF-8, and a cut-off value.
  const std::string cases[] = {
      theme_without_radius,
      R"({"onboarded":true} trailing)",
      std::string("{\"onboarded\":true}\0any", 22),  // a 0 byte does not end the file
      "\xEF\xBB\xBF{\"onboarded\":true}",
      "{\"onboarded\":true,\"userName\":\"\xC3\x28\"}",  // not UTF-8
      "{\"onboarded\":tru",
  };
  for (const auto& bytes : cases) {
    // A fresh folder for each case, so the count of files kept aside starts at zero.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    write_file(file(), bytes);
    // Any unusable file loads as the adjusted defaults, even when a part such as onboarded could
    // have been read.
    EXPECT_EQ(load(), adjusted(default_config(), derived())) << bytes;
    EXPECT_EQ(read_file(file()), bytes) << "a load leaves the file alone";

    Config c = default_config();
    c.userName = "Ann";
    ASSERT_TRUE(save(c));
    // The first save keeps the unusable bytes under a name starting config.json.unreadable-
    // instead of losing them.
    auto aside = files_starting(dir, "config.json.unreadable-");
    ASSERT_EQ(aside.size(), 1u) << bytes;
    EXPECT_EQ(read_file(aside[0]), bytes) << "kept byte for byte";
    EXPECT_EQ(load().userName, "Ann");

    // A readable file is replaced in place; nothing more is set aside.
    ASSERT_TRUE(save(default_config()));
    EXPECT_EQ(files_starting(dir, "config.json.unreadable-").size(), 1u);
  }
}

TEST_F(SettingsFile, FailuresLeaveTheFileAndReportTheirText) {
  // No folder from the shell.
  shell::HeadlessShell nowhere{};
  Config c = load_config(nowhere, *protection);
  // With no folder, the identifier is derived from an empty path, matching derive_device_id("").
  EXPECT_EQ(c.deviceId, "dev-6ea523c53def");
  EXPECT_TRUE(c.transcribe.enabled);
  auto r = save_config(nowhere, default_config(), *protection);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "app_data_dir: unknown path");

  // A folder that cannot exist: its parent is a file.
  write_file(tmp.path() / "plain-file", "x");
  shell::HeadlessShell blocked{tmp.path() / "plain-file" / "app.karnu.velto"};
  EXPECT_EQ(load_config(blocked, *protection).userName, "");
  r = save_config(blocked, default_config(), *protection);
  ASSERT_FALSE(r);
  // The error is the system's text for the failed folder creation.
  EXPECT_EQ(r.error(), "Not a directory (os error 20)");

  // A key that cannot be protected: nothing is written.
  ASSERT_TRUE(save(default_config()));
  const std::string before = read_file(file());
  // This key file's folder would sit under a regular file, so no key can be written. Protecting
  // cloud_key fails before config.json is touched.
  auto broken = key_file_protection(tmp.path() / "plain-file" / "user.key");
  Config keyed = default_config();
  keyed.polish.cloud_key = "secret";
  r = save_config(app, keyed, *broken);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("protect: ", 0), 0u) << r.error();
  EXPECT_EQ(r.error().find("secret"), std::string::npos) << "the key never shows in a message";
  EXPECT_EQ(read_file(file()), before);
}

TEST_F(SettingsFile, SaveLeavesNoTemporaryFiles) {
  // Five saves over one file. Afterwards the folder holds config.json alone, so no save leaves a
  // temporary file behind.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(save(default_config()));
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    (void)e;
    ++n;
  }
  EXPECT_EQ(n, 1u);
}

TEST_F(SettingsFile, KeysThatDoNotOpenStayInTheFileUntilANewKeyIsEntered) {
  // 32 bytes, the key length the damaged-file message names, but not the key that sealed the
  // values.
  const std::string other_key(32, '\x5a');
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> spoil;
    std::string why;  // in the line
  } cases[] = {
      {"a line feed after the key", [](const auto& key) { write_file(key, read_file(key) + "\n"); },
       "key file: damaged (33 bytes, a key is 32)"},
      {"another user's key", [&](const auto& key) { write_file(key, other_key); },
       "key file: the value does not open under this user's key"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Each case gets its own key file in the app folder, key-0 or key-1, from its index in the
    // table.
    const std::filesystem::path key = dir / (std::string("key-") + std::to_string(&c - cases));
    Config keyed = default_config();
    keyed.userName = "Ann";
    keyed.transcribe.apiKey = "api-secret";
    keyed.polish.cloud_key = "cloud-secret";
    ASSERT_TRUE(save_config(app, keyed, *key_file_protection(key)));
    const auto sealed = *deserialize_config(read_file(file()));
    const std::string original_key = read_file(key);
    c.spoil(key);

    // A later run: its protection has never seen the key.
    auto later = key_file_protection(key);
    ::testing::internal::CaptureStderr();
    Config loaded = load_config(app, *later);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded.transcribe.apiKey, "") << c.name;
    EXPECT_EQ(loaded.polish.cloud_key, "") << c.name;
    EXPECT_EQ(loaded.userName, "Ann") << c.name;
    // One line names each unopened member with its reason, apiKey first, then cloud_key.
    EXPECT_EQ(said, "[settings] the access keys could not be opened (apiKey: " + c.why + "; cloud_key: " + c.why +
                        "); they stay in config.json as they are until a new key is entered\n")
        << c.name;

    // An ordinary save (a language change) keeps both sealed values byte for byte.
    loaded.language = "English";
    // With the keys unopened, the save writes the stored sealed text back as it was read.
    ASSERT_TRUE(save_config(app, loaded, *later)) << c.name;
    auto stored = *deserialize_config(read_file(file()));
    EXPECT_EQ(stored.language, "English") << c.name;
    EXPECT_EQ(stored.transcribe.apiKey, sealed.transcribe.apiKey) << c.name;
    EXPECT_EQ(stored.polish.cloud_key, sealed.polish.cloud_key) << c.name;

    // A new key replaces its member only; the other stays sealed as it was.
    loaded.transcribe.apiKey = "api-new";
    // Sealing api-new needs a usable key. For the damaged file a new key is made, while the other
    // user's 32-byte file is used as it stands.
    ASSERT_TRUE(save_config(app, loaded, *later)) << c.name;
    stored = *deserialize_config(read_file(file()));
    EXPECT_NE(stored.transcribe.apiKey, sealed.transcribe.apiKey) << c.name;
    EXPECT_EQ(stored.polish.cloud_key, sealed.polish.cloud_key) << c.name;
    Config back = load_config(app, *later);
    EXPECT_EQ(back.transcribe.apiKey, "api-new") << c.name;
    EXPECT_EQ(back.polish.cloud_key, "") << c.name;

    // The damaged key file was kept aside when the new key needed one; the old key still opens
    // the value that stayed.
    const auto aside = files_starting(dir, key.filename().string() + ".damaged-");
    // Only the damaged case sets a key file aside. Putting the original bytes back at the key path
    // shows that the kept cloud_key is still intact.
    if (c.why.find("damaged") != std::string::npos) {
      ASSERT_EQ(aside.size(), 1u) << c.name;
      write_file(key, original_key);
      EXPECT_EQ(load_config(app, *key_file_protection(key)).polish.cloud_key, "cloud-secret") << c.name;
    } else {
      EXPECT_TRUE(aside.empty()) << c.name;
    }
  }
}
