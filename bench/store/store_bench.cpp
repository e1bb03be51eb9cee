// Time per load of the settings file, per history addition and per history load (as entries and as
// get_history's text) with 200 stored entries, against real files in a temporary folder (each
// write includes its flush to disk).
// Target: an addition with 200 entries under 2 ms.
//
// Also the peak memory of reading a settings file that holds one 10 MiB value under an unknown key,
// against reading the same file's bytes alone: each is the peak resident size of a fresh run of
// this program, less that of a run that does nothing.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "platform/fs/whole_file.h"
#include "platform/protect/keyed_protection.h"
#include "store/config_json.h"
#include "store/entry_json.h"
#include "store/history.h"
#include "store/settings_file.h"
#include "support/child_process.h"
#include "support/headless_shell.h"
#include "support/temp_folder.h"

using namespace velto;
using namespace velto::store;
using namespace velto::platform::fs;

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
          "their notes before the review meeting on Friday afternoon, number " +
              std::to_string(n),
          40,
          "Dictation",
          142,
          "0:17",
          1700000000 + n};
}

// A history file holding 200 typical entries.
void seed_history(const Folder& folder, benchmark::State& state) {
  std::vector<Entry> stored;
  for (uint64_t i = 0; i < 200; ++i) stored.push_back(typical_entry(i));
  if (!platform::fs::write_file_atomic(folder.path() / "history.json", serialize_history(stored)))
    state.SkipWithError("seed failed");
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

// get_history's text of the same unchanged file, beside the load above: the file is still read.
void BM_LoadHistoryJson200(benchmark::State& state) {
  Folder folder;
  shell::HeadlessShell app{folder.path()};
  seed_history(folder, state);
  for (auto _ : state) benchmark::DoNotOptimize(load_history_json(app));
}
BENCHMARK(BM_LoadHistoryJson200)->Unit(benchmark::kMicrosecond);

// Peak resident size, in bytes, of a fresh run of this program that does `mode` to the file
// (idle, bytes, load), so no memory of this process is counted. The run reports its own peak.
double child_peak_bytes(const char* mode, const std::filesystem::path& file) {
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  velto::test::ChildOptions options;
  options.pipe_stdin = false;
  velto::test::ChildProcess run({exe, "--peak-child", mode, file.string()}, options);
  const auto line = run.read_line(std::chrono::minutes(5));
  if (!line || run.wait_exit(std::chrono::minutes(1)) != 0) return -1;
  double kib = -1;
  if (std::sscanf(line->c_str(), "%lf", &kib) != 1) kib = -1;
  return kib >= 0 ? kib * 1024.0 : -1;
}

// The peak resident size of this process so far, in KiB.
long own_peak_kib() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(f);
  return kib;
}

// The child's side: 0 when the work went as it should.
int peak_child(std::string_view mode, const std::filesystem::path& file) {
  bool fine = true;
  if (mode != "idle") {
    FileRead f = read_whole_file(file);
    fine = f.state == FileState::Present;
    benchmark::DoNotOptimize(f.bytes.data());
    if (mode == "load") {
      auto c = deserialize_config(f.bytes);
      fine = fine && c && c->userName == "Ann" && c->onboarded;
    }
  }
  std::printf("%ld\n", own_peak_kib());
  return fine ? 0 : 1;
}

// A settings file whose unknown key holds 10 MiB of one shape: 0 nested brackets, 1 many small
// values, 2 one string.
std::string settings_with_skipped_value(int shape) {
  constexpr size_t kSize = 10u << 20;
  std::string value;
  if (shape == 0) {
    value = std::string(kSize / 2, '[') + std::string(kSize / 2, ']');
  } else if (shape == 1) {
    value = "[";
    while (value.size() < kSize) value += "{\"a\":[1,true,null,\"text\"]},";
    value += "0]";
  } else {
    value = "\"" + std::string(kSize, 'x') + "\"";
  }
  return "{\"userName\":\"Ann\",\"junk\":" + value + ",\"onboarded\":true}";
}

void BM_PeakMemorySkippedValue10MiB(benchmark::State& state) {
  Folder folder;
  const auto path = folder.path() / "config.json";
  const std::string text = settings_with_skipped_value(static_cast<int>(state.range(0)));
  if (!write_file_atomic(path, text)) state.SkipWithError("seed failed");
  double idle = 0, bytes = 0, load = 0;
  for (auto _ : state) {
    idle = child_peak_bytes("idle", path);
    bytes = child_peak_bytes("bytes", path);
    load = child_peak_bytes("load", path);
  }
  if (idle < 0 || bytes < 0 || load < 0) state.SkipWithError("child failed");
  constexpr double kMiB = 1024.0 * 1024.0;
  state.counters["file_MiB"] = static_cast<double>(text.size()) / kMiB;
  state.counters["bytes_peak_MiB"] = (bytes - idle) / kMiB;
  state.counters["load_peak_MiB"] = (load - idle) / kMiB;
  state.counters["load_vs_bytes"] = (load - idle) / std::max(bytes - idle, 1.0);
}
BENCHMARK(BM_PeakMemorySkippedValue10MiB)
    ->ArgName("shape")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--peak-child") return peak_child(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
