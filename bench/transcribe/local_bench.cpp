// transcribe_local of jfk.wav against whisper.cpp's own whisper-cli, built from the same tree,
// with the same model, thread count and greedy decoding (best of 1, no flash attention,
// language detected), measured alternately in the same run. Prints the fastest and the median
// wall time of each and the ratios ours/whisper-cli (target: at most 1.05) for a first call
// (loading the model, as the command-line tool does on every run) and for a call with the
// model already cached.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/median.h"
#include "platform/tasks/usable_processors.h"
#include "support/headless_shell.h"
#include "support/temp_folder.h"
#include "support/test_model.h"
#include "transcribe/local_transcribe.h"
#include "wav_reader.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using velto::bench::median;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The fastest round shows the work itself; slower ones carry whatever else the machine did.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Runs the command with its output discarded; false unless it exits with 0.
bool run_quietly(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
  const char* env_data = std::getenv("VELTO_TESTDATA");
  const fs::path testdata = env_data ? env_data : VELTO_BENCH_TESTDATA;
  const fs::path model = testdata / "for-tests-ggml-tiny.bin", wav = testdata / "jfk.wav";
  const char* env_rounds = std::getenv("VELTO_BENCH_ROUNDS");
  const int rounds = env_rounds ? std::max(1, std::atoi(env_rounds)) : 5;

  auto audio = velto::testing::read_wav(wav);
  if (!audio || audio->rate != 16000 || !fs::exists(model)) {
    std::fprintf(stderr, "needs %s (16 kHz) and %s\n", wav.c_str(), model.c_str());
    return 1;
  }

  // The test model has no tensors; the model check lets it through only when told.
  velto::testing::accept_tensorless_model(velto::testing::read_file(model));
  velto::testing::TempFolder tmp;
  const fs::path root = tmp.path();
  fs::create_directories(root / "data" / "models");
  fs::copy_file(model, root / "data" / "models" / "ggml-base.bin");
  velto::shell::HeadlessShell shell(root / "data");

  const int threads = velto::transcribe::recognition_threads(velto::platform::tasks::usable_processors());
  const std::vector<std::string> cli = {VELTO_WHISPER_CLI,
                                        "-m",
                                        model.string(),
                                        "-f",
                                        wav.string(),
                                        "-t",
                                        std::to_string(threads),
                                        "-bs",
                                        "1",
                                        "-bo",
                                        "1",
                                        "-nfa",
                                        "-l",
                                        "auto",
                                        "-np"};

  // The library writes its own log lines; keep them out of the figures' way.
  std::fflush(stderr);
  const int saved_err = dup(STDERR_FILENO);
  const int null_fd = open("/dev/null", O_WRONLY);
  auto quiet = [&](bool on) {
    std::fflush(stderr);
    dup2(on ? null_fd : saved_err, STDERR_FILENO);
  };

  std::vector<double> tool, first, cached;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    if (!run_quietly(cli)) {
      std::fprintf(stderr, "whisper-cli failed: %s\n", VELTO_WHISPER_CLI);
      return 1;
    }
    tool.push_back(seconds_since(start));

    velto::transcribe::WhisperCacheCell cache;
    quiet(true);
    start = Clock::now();
    auto text = velto::transcribe::transcribe_local(cache, shell, "base", audio->samples, std::nullopt, false);
    first.push_back(seconds_since(start));
    start = Clock::now();
    auto again = velto::transcribe::transcribe_local(cache, shell, "base", audio->samples, std::nullopt, false);
    cached.push_back(seconds_since(start));
    quiet(false);
    if (!text || !again) {
      std::fprintf(stderr, "transcribe_local failed: %s\n", (!text ? text : again).error().c_str());
      return 1;
    }
  }

  std::printf("transcribe_local of jfk.wav (11 s) vs whisper-cli, %d threads, %d rounds\n", threads, rounds);
  std::printf("                          fastest      median   ratio (fastest, median)\n");
  auto line = [&](const char* what, const std::vector<double>& v, const char* note) {
    std::printf("  %-20s %9.1f ms %9.1f ms", what, fastest(v) * 1e3, median(v) * 1e3);
    if (&v != &tool) std::printf("   %.3f, %.3f%s", fastest(v) / fastest(tool), median(v) / median(tool), note);
    std::printf("\n");
  };
  line("whisper-cli", tool, "");
  line("ours, loading model", first, " (target <= 1.05)");
  line("ours, model cached", cached, "");
  return 0;
}
