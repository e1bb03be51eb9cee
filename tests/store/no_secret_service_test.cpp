// Data protection where no Secret Service exists on the bus: the key file serves.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/protect/base64.h"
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

TEST(NoSecretService, TheSourceSaysItIsAway) {
  // With no Secret Service on the bus, find fails instead of returning an empty key. Its error
  // text must start with "secret service: ", which rfind at position 0 checks as a prefix.
  auto found = secret_service_key_source()->find();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().rfind("secret service: ", 0), 0u) << found.error();
  EXPECT_FALSE(secret_service_key_source()->store_new(SealKey::random()));
}

TEST(NoSecretService, SettingsKeysUseAKeyFileForTheUserAlone) {
  TempFolder tmp;
  const auto dir = tmp.path() / "app.karnu.velto";
  shell::HeadlessShell app{dir};
  store::Config c = store::default_config();
  c.polish.cloud_key = "cloud-secret";
  ASSERT_TRUE(store::save_config(app, c));
  EXPECT_EQ(read_file(dir / "config.json").find("cloud-secret"), std::string::npos);

  struct stat st {};
  // Saving a protected value makes the key file beside config.json. Its mode bits, masked to 0777,
  // must be exactly 0600, so only the owner may read or write it.
  ASSERT_EQ(::stat((dir / "protection.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(store::load_config(app).polish.cloud_key, "cloud-secret");
  // The key file alone opens the stored value, as a later run of the program would.
  auto key = key_file_source(dir / "protection.key")->find();
  ASSERT_TRUE(key && key->has_value());
  auto stored = store::deserialize_config(read_file(dir / "config.json"));
  ASSERT_TRUE(stored);
  // A stored access key is "protected:" followed by the base64 of the sealed blob. Dropping the
  // prefix and decoding gives the bytes that open_sealed takes.
  auto blob = base64_decode(stored->polish.cloud_key.substr(std::string("protected:").size()));
  ASSERT_TRUE(blob);
  EXPECT_EQ(*open_sealed(**key, *blob), "cloud-secret");
}
