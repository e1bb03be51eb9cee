// scripts/package with a key pair made for the test: the program it builds carries that public
// key and the manifest address given, and the updater installs the package it signed; a secret
// key that does not sign for the program's key stops it before any signature is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/updater/updater.h"
#include "support/loopback.h"
#include "support/minisign_tool.h"
#include "support/temp_folder.h"

namespace velto::shell::updater {
namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

TEST(PackageScript, BuildsForTheMakersKeyAndRefusesAnotherSecretKey) {
  testing::TempFolder dir;
  const testing::MinisignKey maker = testing::make_minisign_key(dir.path(), "maker");
  const testing::MinisignKey other = testing::make_minisign_key(dir.path(), "other");
  const std::string manifest_address = "https://updates.example.invalid/velto/updates/latest.json";
  const fs::path build = VELTO_PACKAGE_BUILD;
  const fs::path dist = build / "dist";

  // The package and manifest as published.
  testing::HttpServer server;
  std::mutex mutex;
  fs::path tarball;
  server.server().Get("/updates/latest.json", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(testing::read_file(dist / "latest.json"), "application/json");
  });
  server.server().Get("/velto.tar.gz", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard g(mutex);
    res.set_content(testing::read_file(tarball), "application/gzip");
  });
  server.start();

  auto package = [&](const testing::MinisignKey& key, const fs::path& log) {
    const std::string command = "VELTO_BUILD_FOLDER=" + quoted(build) + " " +
                                quoted(fs::path(std::getenv("VELTO_SOURCE_DIR")) / "scripts/package") + " " +
                                quoted(key.secret) + " '" + server.base() +
                                "/velto.tar.gz' '-DVELTO_UPDATE_PUBKEY=" + maker.pubkey_setting() +
                                "' '-DVELTO_UPDATE_URL=" + manifest_address + "' >" + quoted(log) + " 2>&1";
    return std::system(command.c_str());
  };

  ASSERT_EQ(package(maker, dir.path() / "maker.log"), 0) << testing::read_file(dir.path() / "maker.log");
  const std::string program = testing::read_file(build / "src/app/velto");
  EXPECT_NE(program.find(maker.pubkey_setting()), std::string::npos);
  // The compiler may build the shorter address from pieces of code; the build's settings hold it whole.
  EXPECT_NE(
      testing::read_file(build / "generated/base/build_config.h").find("kUpdateUrl = \"" + manifest_address + "\";"),
      std::string::npos);
  const auto manifest = nlohmann::json::parse(testing::read_file(dist / "latest.json"));
  const std::string version = manifest["version"];
  {
    std::lock_guard g(mutex);
    tarball = dist / ("velto-" + version + "-linux-x86_64.tar.gz");
  }

  // The updater, with the key the program carries, installs the package over an older program.
  fs::create_directory(dir.path() / "app");
  Config config;
  config.endpoint = server.base() + "/updates/latest.json";
  config.pubkey = maker.pubkey_setting();
  config.current_version = "0.0.1";
  config.executable = dir.path() / "app" / "velto";
  fs::copy_file("/bin/true", config.executable);
  auto found = check_for_update(config);
  ASSERT_TRUE(found && *found) << (found ? "none" : found.error());
  EXPECT_EQ((*found)->version, version);
  auto done = download_and_install(config, **found, [](const DownloadEvent&) {});
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(testing::read_file(config.executable), program);

  // Another secret key: the program would refuse every later update, so nothing is signed.
  const fs::path log = dir.path() / "other.log";
  EXPECT_NE(package(other, log), 0);
  const std::string maker_id = testing::read_file(maker.pub).substr(0, testing::read_file(maker.pub).find('\n'));
  EXPECT_NE(testing::read_file(log).find("[package] " + other.secret.string() +
                                         " does not sign for the update key built into the program (key id " +
                                         maker_id.substr(maker_id.rfind(' ') + 1) + ")"),
            std::string::npos)
      << testing::read_file(log);
  EXPECT_FALSE(fs::exists(tarball.string() + ".minisig"));
  EXPECT_FALSE(fs::exists(dist / "latest.json"));
}

}  // namespace
}  // namespace velto::shell::updater
