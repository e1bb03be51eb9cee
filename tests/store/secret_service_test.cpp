// Data protection against a real Secret Service (gnome-keyring on a private bus; see the launcher).
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/protect/data_protection.h"
#include "platform/protect/key_source.h"
#include "store/config_json.h"
#include "store/settings_file.h"
#include "support/headless_shell.h"
#include "support/temp_folder.h"

using namespace velto;
using namespace velto::platform::protect;
using velto::testing::read_file;
using velto::testing::TempFolder;

TEST(SecretService, KeepsOneKeyAndNoKeyFile) {
  TempFolder tmp;
  auto source = secret_service_key_source();
  // Here find succeeds because the service answers. With no service on the bus it fails instead.
  auto none = source->find();
  ASSERT_TRUE(none) << none.error();

  // The first protect makes a key and keeps it in the Secret Service, so the key file path passed
  // here is never created.
  auto dp = user_data_protection(tmp.path() / "protection.key");
  auto blob = dp->protect("sk-123");
  ASSERT_TRUE(blob) << blob.error();
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "protection.key"));

  auto stored = secret_service_key_source()->find();
  ASSERT_TRUE(stored) << stored.error();
  ASSERT_TRUE(stored->has_value());
  EXPECT_EQ(*open_sealed(**stored, *blob), "sk-123");
  // A second store does not replace the first key.
  auto again = user_data_protection(tmp.path() / "elsewhere.key");
  // A protection given a different key file path still opens the blob, because the key comes from
  // the service, not from a file.
  EXPECT_EQ(*again->unprotect(*blob), "sk-123");
}

TEST(SecretService, ValuesSealedUnderAnEarlierKeyFileStillOpen) {
  TempFolder tmp;
  const auto path = tmp.path() / "protection.key";
  // Seals with a key written to the file before the service held one. unprotect with that same
  // path still opens it, so the file key is still tried when opening.
  auto file_key = key_file_source(path)->store_new(SealKey::random());
  ASSERT_TRUE(file_key);
  const std::string blob = seal(*file_key, "from before");
  EXPECT_EQ(*user_data_protection(path)->unprotect(blob), "from before");
}

TEST(SecretService, SettingsKeysRoundTripThroughTheFile) {
  TempFolder tmp;
  shell::HeadlessShell app{tmp.path() / "app.karnu.velto"};
  store::Config c = store::default_config();
  c.polish.cloud_key = "cloud-secret";
  c.transcribe.apiKey = "api-secret";
  ASSERT_TRUE(store::save_config(app, c));
  const std::string text = read_file(tmp.path() / "app.karnu.velto" / "config.json");
  // Searching for the word shared by both values checks at once that neither appears in clear. The
  // pretty layout puts a space before the protected: prefix.
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_NE(text.find("\"cloud_key\": \"protected:"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "app.karnu.velto" / "protection.key"));
  store::Config back = store::load_config(app);
  EXPECT_EQ(back.polish.cloud_key, "cloud-secret");
  EXPECT_EQ(back.transcribe.apiKey, "api-secret");
}

// Runs last: it locks the keyring. A locked keyring must never lead to a password prompt; the key
// file serves instead.
TEST(SecretService, LockedKeyringFallsBackToTheKeyFileWithoutAPrompt) {
  ASSERT_TRUE(secret_service_key_source()->store_new(SealKey::random()));
  // Locks the login collection through the Secret Service Lock method over D-Bus. std::system
  // returns 0 only when dbus-send exits with status 0.
  ASSERT_EQ(std::system("dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
                        "org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/collection/login "
                        ">/dev/null"),
            0);
  auto found = secret_service_key_source()->find();
  ASSERT_FALSE(found);
  EXPECT_NE(found.error().find("locked"), std::string::npos) << found.error();

  TempFolder tmp;
  auto dp = user_data_protection(tmp.path() / "protection.key");
  auto blob = dp->protect("sk-locked");
  ASSERT_TRUE(blob) << blob.error();
  // With the keyring locked, the key goes into the file instead, and the same protection opens
  // what it sealed.
  EXPECT_TRUE(std::filesystem::exists(tmp.path() / "protection.key"));
  EXPECT_EQ(*dp->unprotect(*blob), "sk-locked");
}
