// A writer killed with SIGKILL in the middle of its writes: the settings and the history still
// read as their old or their new contents, never as the defaults or an empty list by accident.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "platform/fs/whole_file.h"
#include "platform/protect/keyed_protection.h"
#include "store/config_json.h"
#include "store/entry_json.h"
#include "store/history.h"
#include "store/settings_file.h"
#include "support/headless_shell.h"
#include "support/temp_folder.h"

using namespace velto;
using namespace velto::store;
using velto::testing::read_file;
using velto::testing::TempFolder;

namespace {

std::unique_ptr<platform::protect::DataProtection> protection_in(const std::filesystem::path& dir) {
  std::vector<std::unique_ptr<platform::protect::KeySource>> sources;
  sources.push_back(platform::protect::key_file_source(dir / "protection.key"));
  return std::make_unique<platform::protect::KeyedProtection>(std::move(sources));
}

// Large enough that a write takes a while, so the kill often lands inside one.
Config record(const std::string& name) {
  Config c = default_config();
  c.userName = name;
  c.onboarded = true;
  c.customDict = std::string(100000, name[0]);
  return c;
}

Entry entry(uint64_t n) { return {std::string(300, 'w') + std::to_string(n), n, "Dictation", 100, "0:07", n}; }

[[noreturn]] void keep_writing(const std::filesystem::path& dir) {
  shell::HeadlessShell app{dir};
  auto protection = protection_in(dir);
  for (uint64_t n = 0;; ++n) {
    (void)save_config(app, record(n % 2 ? "Bea" : "Ann"), *protection);
    add_history_entry(app, entry(1000 + n));
  }
}

}  // namespace

TEST(Crash, KilledWriterLeavesOldOrNewContents) {
  TempFolder tmp;
  const auto dir = tmp.path() / "app.karnu.velto";
  {
    shell::HeadlessShell app{dir};
    ASSERT_TRUE(save_config(app, record("Ann"), *protection_in(dir)));
    std::vector<Entry> full;
    for (uint64_t i = 0; i < 200; ++i) full.push_back(entry(i));
    ASSERT_TRUE(platform::fs::write_file_atomic(dir / "history.json", serialize_history(full)));
  }
  std::mt19937 rng(12345);
  int interrupted = 0;
  for (int round = 0; round < 30; ++round) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) keep_writing(dir);
    // The kill lands at a random moment of the writing; the sleep is the randomness, not a wait.
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + rng() % 120000));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));

    auto c = deserialize_config(read_file(dir / "config.json"));
    ASSERT_TRUE(c) << "round " << round << ": " << c.error();
    EXPECT_TRUE(*c == record("Ann") || *c == record("Bea")) << "round " << round;
    auto h = deserialize_history(read_file(dir / "history.json"));
    ASSERT_TRUE(h) << "round " << round << ": " << h.error();
    EXPECT_EQ(h->size(), 200u);

    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().filename().string().find(".tmp-") != std::string::npos) {
        ++interrupted;
        std::filesystem::remove(e.path());
      }
  }
  // How often the kill landed inside a write (for the log; timing decides it).
  std::cout << "writes interrupted mid-way: " << interrupted << " of 30 kills\n";
  EXPECT_TRUE(velto::testing::files_starting(dir, "config.json.unreadable-").empty());
  EXPECT_TRUE(velto::testing::files_starting(dir, "history.json.unreadable-").empty());
}
