// Time per load of the settings file and per history addition with 200 stored entries, against
// real files in a temporary folder (each write includes its flush to disk).
// Target: an addition with 200 entries under 2 ms.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>

#include "platform/fs/whole_file.h"
#include "platform/protect/keyed_protection.h"
#include "shell/headless_shell.h"
#include "store/entry_json.h"
#include "store/history.h"
#include "store/settings_file.h"
#include "support/temp_folder.h"

using namespace velto;
using namespace velto::store;

namespace {

using Folder = velto::testing::TempFolder;

std::unique_ptr<platform::protect::DataProtection> key_file_protection(const std::filesystem::path& dir) {
  std::vector<std::unique_ptr<platform::protect::KeySource>> sources;
  sources.push_back(platform::protect::key_file_source(dir / "protection.key"));
  return std::make_unique<platform::protect::KeyedProtection>(std::move(sources));
}

// A dictation of a typical length: about forty words.
Entry typical_entry(uint64_t n) {
  return {"So the plan for next week is to finish the draft, send it to the team on Tuesday, and collect "
          "their notes before the review meeting on Friday afternoon, number " + std::to_string(n),
          40, "Dictation", 142, "0:17", 1700000000 + n};
}

// A history file holding 200 typical entries.
void seed_history(const Folder& folder, benchmark::State& state) {
  std::vector<Entry> stored;
  for (uint64_t i = 0; i < 200; ++i) stored.push_back(typical_entry(i));
  if (!platform::fs::write_file_atomic(folder.path() / "history.json", serialize_history(stored))) state.SkipWithError("seed failed");
}

void BM_LoadConfig(benchmark::State& state) {
  Folder folder;
  shell::HeadlessShell app{folder.path()};
  auto protection = key_file_protection(folder.path());
  Config c = default_config();
  c.userName = "Ann";
  c.onboarded = true;
  c.customDict = "teh => the\nrecieve => receive\nVelto => Velto\n";
  if (state.range(0)) c.polish.cloud_key = "sk-0123456789abcdef0123456789abcdef";
  if (!save_config(app, c, *protection)) state.SkipWithError("save failed");
  for (auto _ : state) benchmark::DoNotOptimize(load_config(app, *protection));
}
BENCHMARK(BM_LoadConfig)->ArgName("protected_key")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_AddHistoryEntry200(benchmark::State& state) {
  Folder folder;
  shell::HeadlessShell app{folder.path()};
  seed_history(folder, state);
  uint64_t n = 1000;
  for (auto _ : state) add_history_entry(app, typical_entry(n++));
  if (load_history(app).size() != 200) state.SkipWithError("history did not stay at 200");
}
BENCHMARK(BM_AddHistoryEntry200)->Unit(benchmark::kMicrosecond);

void BM_LoadHistory200(benchmark::State& state) {
  Folder folder;
  shell::HeadlessShell app{folder.path()};
  seed_history(folder, state);
  for (auto _ : state) benchmark::DoNotOptimize(load_history(app));
}
BENCHMARK(BM_LoadHistory200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
