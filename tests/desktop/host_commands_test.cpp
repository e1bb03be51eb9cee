// The sixteen commands as a page meets them, through the command host on the headless shell.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;
using namespace std::chrono_literals;
using velto::test::ChildOptions;
using velto::test::ChildProcess;

// Runs the command-host binary as a child process and checks, over its line protocol, what each
// page command answers and what it leaves behind in files, windows, shortcuts and emitted events.
// Each test makes a TempFolder to serve as XDG_DATA_HOME, starts a Host there, and sends either
// page calls shaped {id, cmd, args} or host queries shaped {id, host} that report the headless
// shell's windows, state, shortcuts and tray. Replies are matched by id, while events and other
// lines stay in the child's seen list. Files, pipes or limits meant for start-up must be in place
// before the Host is built, because start-up reads them. Every wait is bounded by kLimit, sixty
// seconds.
constexpr auto kLimit = 60s;

// Reads the whole file as raw bytes. A missing file leaves the stream failed, so the range is
// empty and the result is an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// Parent folders are made first, so tests can place files in the data folder before any host has
// created it. Binary mode keeps bytes such as NUL exactly as given, and an existing file is
// overwritten.
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A folder under the system temp directory, named from two random draws so parallel tests do not
// collide. It is removed with everything in it when the object goes out of scope.
struct TempFolder {
  fs::path path;
  TempFolder() {
    std::random_device rd;
    path = fs::temp_directory_path() / ("velto-desktop-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path);
  }
  ~TempFolder() {
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

// Owns one running command host; each call or query gets a fresh id from next_id_, and replies are
// found by that id.
class Host {
 public:
  // Options are taken by value, so the environment added here never reaches the caller's copy.
  // XDG_DATA_HOME moves the host's data folder into the test's folder, which data_dir() mirrors.
  explicit Host(const fs::path& data_home, ChildOptions options = {}) : data_home_(data_home) {
    options.env.push_back("XDG_DATA_HOME=" + data_home.string());
    // No sound server: the device list is empty and the probe fails at once.
    options.env.push_back("PULSE_SERVER=unix:" + (data_home / "no-pulse").string());
    child_ = std::make_unique<ChildProcess>(std::vector<std::string>{VELTO_COMMAND_HOST}, options);
    // The first line must be exactly the ready greeting. EXPECT is used because a constructor
    // cannot stop the test, so a failed start shows here and the calls after it fail on their own.
    auto ready = child_->read_line(kLimit);
    EXPECT_TRUE(ready && *ready == R"({"host":"ready"})") << ready.value_or("(nothing)");
  }
  fs::path data_dir() const { return data_home_ / "app.karnu.velto"; }

  // Sends one call with its arguments as text and returns the reply line's JSON.
  json call(const std::string& cmd, const std::string& args_text = "{}") {
    // The arguments are spliced in as raw text rather than serialised, so tests can send duplicate
    // keys or other text a json object cannot hold. For example, call("copy_text",
    // R"({"text":"a","text":"b"})") with id 3 sends
    // {"id":3,"cmd":"copy_text","args":{"text":"a","text":"b"}}.
    const int id = ++next_id_;
    child_->write_line(R"({"id":)" + std::to_string(id) + R"(,"cmd":)" + json(cmd).dump() + R"(,"args":)" + args_text +
                       "}");
    return reply(id);
  }
  // Queries the shell itself. The id and host keys are set last, so they overwrite any keys of
  // those names in extra. at() throws if the reply has no value.
  json host(const std::string& what, json extra = json::object()) {
    const int id = ++next_id_;
    extra["id"] = id;
    extra["host"] = what;
    child_->write_line(extra.dump());
    return reply(id).at("value");
  }
  json reply(int id) {
    auto line = child_->read_until(
        [&](const std::string& l) {
          // Parsing without exceptions turns a non-JSON line into a discarded value, so such lines
          // are skipped instead of stopping the wait. Event lines also pass by here but stay in
          // lines().
          auto j = json::parse(l, nullptr, false);
          return j.is_object() && j.value("id", json()) == json(id);
        },
        kLimit);
    if (!line) {
      ADD_FAILURE() << "no reply to call " << id;
      // On timeout an empty object is returned. error_of reads that as "(ok)", so the failure
      // recorded above is what flags the problem.
      return json::object();
    }
    return json::parse(*line);
  }
  // Every line so far, in order.
  const std::vector<std::string>& lines() const { return child_->seen(); }
  // Raw access, for requests that are never answered and so cannot go through call().
  ChildProcess& process() { return *child_; }

 private:
  fs::path data_home_;
  std::unique_ptr<ChildProcess> child_;
  int next_id_ = 0;
};

// A reply without an ok field counts as success and gives "(ok)". A failure without an error field
// gives an empty string.
std::string error_of(const json& reply) {
  return reply.value("ok", true) ? std::string("(ok)") : reply.value("error", "");
}

// A whole record, as the main page would send it, in the file's key order.
ordered_json page_record() {
  // ordered_json keeps keys in the order written, so dumps compare byte for byte with the payload
  // the host echoes. The string edits below also rely on "radius":16 appearing exactly once.
  return ordered_json::parse(R"({"userName":"Ada","deviceId":"dev-000000000001","onboarded":true,"model":"small",
    "compute":"CPU","triggerMode":"Toggle","hotkey":"Ctrl+Shift+D","triggerKey":"Hotkey","overlayShape":"pill",
    "autoDetectLanguage":true,"language":"English","micDevice":"Mic 2","customDict":"teh=the","typeInstead":false,
    "polish":{"mode":"off","ollama_endpoint":"http://127.0.0.1:11434","ollama_model":"m","cloud_endpoint":"https://c",
      "cloud_model":"cm","cloud_key":"k"},
    "transcribe":{"enabled":false,"endpoint":"http://page.example","model":"thonburian","apiKey":""},
    "theme":{"productName":"Velto","dark":true,"fontPairing":"Clean","radius":16,"density":"Regular"}})");
}

// With an empty data folder, every fixed or read-only command answers ok, unknown names are
// rejected, and no settings file appears.
TEST(HostCommands, FixedAnswersAndReadsWithoutFiles) {
  TempFolder home;
  Host host(home.path);
  const std::vector<std::pair<std::string, json>> cases = {
      {"microphone_trusted", true},       {"accessibility_trusted", true},       {"request_accessibility", true},
      {"input_monitoring_trusted", true}, {"request_input_monitoring", nullptr}, {"fn_listener_active", true},
      {"get_history", json::array()},     {"list_input_devices", json::array()},
  };
  for (const auto& [cmd, expected] : cases) {
    const json r = host.call(cmd);
    EXPECT_TRUE(r.value("ok", false)) << cmd << ": " << r.dump();
    EXPECT_EQ(r["value"], expected) << cmd;
  }
  // No models folder exists yet, so the base model reads as not downloaded.
  EXPECT_FALSE(host.call("model_downloaded", R"({"model":"base"})")["value"].get<bool>());
  // A file that is no model does not count; the tests' model does.
  write_file(host.data_dir() / "models" / "ggml-base.bin", "x");
  EXPECT_FALSE(host.call("model_downloaded", R"({"model":"base"})")["value"].get<bool>());
  fs::remove(host.data_dir() / "models" / "ggml-base.bin");
  // A real small model from the test data folder, copied in under the base name.
  fs::copy_file(fs::path(std::getenv("VELTO_TESTDATA")) / "for-tests-ggml-tiny.bin",
                host.data_dir() / "models" / "ggml-base.bin");
  EXPECT_TRUE(host.call("model_downloaded", R"({"model":"base"})")["value"].get<bool>());
  // Without a sound server the probe fails with the audio layer's text.
  const json probe = host.call("request_microphone");
  EXPECT_FALSE(probe.value("ok", true));
  EXPECT_FALSE(error_of(probe).empty());

  // Names match exactly.
  for (const char* wrong : {"Get_config", "get_config ", "get_confi", "GET_CONFIG"})
    EXPECT_EQ(error_of(host.call(wrong)), std::string("command ") + wrong + " not found");
  // Nothing of that wrote a settings file.
  EXPECT_FALSE(fs::exists(host.data_dir() / "config.json"));
}

// Each malformed argument gets an error that names the key and the command. Windows, state,
// shortcuts, the settings file and events all stay as they were.
TEST(HostCommands, ArgumentErrorsChangeNothing) {
  TempFolder home;
  Host host(home.path);
  ordered_json nested_missing = page_record();
  nested_missing["theme"].erase("density");
  std::string duplicate = page_record().dump();
  // Inserting at index 1 puts the extra key right after the opening brace, so model appears twice
  // at the top level.
  duplicate.insert(1, R"("model":"tiny",)");
  std::string minus_zero = page_record().dump();
  // "radius":16 is 11 characters, so exactly that field is replaced, here with negative zero.
  minus_zero.replace(minus_zero.find(R"("radius":16)"), 11, R"("radius":-0)");
  std::string too_big = page_record().dump();
  // 4294967296 is 2^32, one more than the largest 32-bit unsigned value, and the host must reject
  // it.
  too_big.replace(too_big.find(R"("radius":16)"), 11, R"("radius":4294967296)");
  struct Case {
    std::string cmd, args, key, message_part;
  };
  const std::vector<Case> cases = {
      {"copy_text", "{}", "text", "missing required key text"},
      {"copy_text", R"({"text":7})", "text", "expected a string"},
      {"copy_text", R"({"text":"a","text":"b"})", "text", "duplicate field `text`"},
      {"model_downloaded", R"({"model":null})", "model", "expected a string"},
      {"download_model", R"({"name":"base"})", "model", "missing required key model"},
      {"health_check_remote", R"({"endpoint":"http://127.0.0.1:9"})", "apiKey", "missing required key apiKey"},
      {"health_check_remote", R"({"endpoint":false,"apiKey":""})", "endpoint", "expected a string"},
      {"set_config", "{}", "config", "missing required key config"},
      {"set_config", R"({"config":"x"})", "config", "struct Config"},
      {"set_config", R"({"config":)" + nested_missing.dump() + "}", "config", "missing field `density`"},
      {"set_config", R"({"config":)" + duplicate + "}", "config", "duplicate field `model`"},
      {"set_config", R"({"config":)" + minus_zero + "}", "config", "invalid"},
      {"set_config", R"({"config":)" + too_big + "}", "config", "invalid"},
      {"set_config", R"({"config":{},"config":{}})", "config", "duplicate field `config`"},
  };
  const json windows_before = host.host("windows");
  const json state_before = host.host("state");
  for (const auto& c : cases) {
    const std::string e = error_of(host.call(c.cmd, c.args));
    // Two separate checks: the common prefix naming key and command, and a fragment of the
    // detailed reason.
    EXPECT_NE(e.find("invalid args `" + c.key + "` for command `" + c.cmd + "`"), std::string::npos)
        << c.args << " -> " << e;
    EXPECT_NE(e.find(c.message_part), std::string::npos) << c.args << " -> " << e;
  }
  EXPECT_EQ(host.host("windows"), windows_before);
  EXPECT_EQ(host.host("state"), state_before);
  EXPECT_EQ(host.host("shortcuts")["registrations"], 1);  // the setup step's alone
  EXPECT_FALSE(fs::exists(host.data_dir() / "config.json"));
  // Not one event line was emitted during any of the failed calls.
  for (const auto& l : host.lines()) EXPECT_EQ(l.find("\"event\""), std::string::npos) << l;
}

// A good set_config updates the running state, re-registers the hotkey, saves the record, and
// emits both window events before its reply.
TEST(HostCommands, SetConfigAppliesSavesAndAnnouncesBeforeReplying) {
  TempFolder home;
  Host host(home.path);
  ordered_json record = page_record();
  const json r = host.call("set_config", R"({"config":)" + record.dump() + "}");
  ASSERT_TRUE(r.value("ok", false)) << r.dump();
  EXPECT_EQ(r["value"], nullptr);

  // config:changed to both windows, with the record exactly as sent, before the reply.
  const auto& lines = host.lines();
  std::vector<std::string> order;
  // Event lines become labels such as "config:changed@main" and reply lines become "reply". The
  // ready line has neither key and is skipped.
  for (const auto& l : lines) {
    auto j = ordered_json::parse(l);
    if (j.contains("event")) {
      order.push_back(j["event"].get<std::string>() + "@" + j["window"].get<std::string>());
      EXPECT_EQ(j["payload"].dump(), record.dump());
    } else if (j.contains("id")) {
      order.push_back("reply");
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"config:changed@main", "config:changed@overlay", "reply"}));

  const json state = host.host("state");
  EXPECT_EQ(state["model"], "small");
  // compute "CPU" turns the GPU off and triggerMode "Toggle" turns toggle mode on; state uses its
  // own snake_case names.
  EXPECT_EQ(state["use_gpu"], false);
  EXPECT_EQ(state["toggle_mode"], true);
  EXPECT_EQ(state["language"], "English");
  EXPECT_EQ(state["auto_detect_language"], true);
  EXPECT_EQ(state["mic_device"], "Mic 2");
  EXPECT_EQ(state["transcribe_endpoint"], "http://page.example");
  const json shortcuts = host.host("shortcuts");
  // Two registrations: the one from setup and the one from this save, with one hotkey left
  // registered.
  EXPECT_EQ(shortcuts["registrations"], 2);
  EXPECT_EQ(shortcuts["registered"].size(), 1u);
  EXPECT_EQ(shortcuts["registered"][0], state["hotkey"]);

  // The file holds the record; get_config completes it with the built-in service, switched on.
  const json got = host.call("get_config")["value"];
  EXPECT_EQ(got["userName"], "Ada");
  EXPECT_EQ(got["transcribe"]["enabled"], true);
  // The saved page endpoint is replaced by the built-in service's endpoint when read back.
  EXPECT_NE(got["transcribe"]["endpoint"], "http://page.example");
  EXPECT_EQ(got["polish"]["cloud_key"], "k");

  // The same shape moves nothing; the hotkey is registered again all the same.
  const auto ops = [&] { return host.host("windows")["overlay"]["operations"]; };
  const json before = ops();
  ASSERT_TRUE(host.call("set_config", R"({"config":)" + record.dump() + "}").value("ok", false));
  EXPECT_EQ(ops(), before);
  // Saving the same shape still counts a third registration, which includes setup and both saves.
  EXPECT_EQ(host.host("shortcuts")["registrations"], 3);
  record["overlayShape"] = "bar";
  ASSERT_TRUE(host.call("set_config", R"({"config":)" + record.dump() + "}").value("ok", false));
  json after = ops();
  // A new shape appends exactly two overlay operations, size then position, and leaves the overlay
  // hidden.
  ASSERT_EQ(after.size(), before.size() + 2);
  EXPECT_EQ(after[before.size()], "size 560x64");
  EXPECT_EQ(after[before.size() + 1], "position 680,926");
  EXPECT_EQ(host.host("windows")["overlay"]["visible"], false);

  // A record missing top-level keys saves their defaults.
  ASSERT_TRUE(host.call("set_config", R"({"config":{"userName":"Bo"}})").value("ok", false));
  const json partial = host.call("get_config")["value"];
  EXPECT_EQ(partial["userName"], "Bo");
  // A record with only userName saves defaults for the rest, so model comes back as "base" and
  // hotkey as "Alt+Space".
  EXPECT_EQ(partial["model"], "base");
  EXPECT_EQ(partial["hotkey"], "Alt+Space");
}

// The save fails while the old file stays readable: the host may not write files past the old
// file's size (root ignores permission bits, but not this limit).
TEST(HostCommands, FailedSaveRepliesItsErrorAndKeepsTheNewValuesRunning) {
  TempFolder home;
  {
    // This host writes a valid file and ends at the close of the scope, so the next host starts
    // from that file.
    Host first(home.path);
    ASSERT_TRUE(first.call("set_config", R"({"config":)" + page_record().dump() + "}").value("ok", false));
  }
  const fs::path file = home.path / "app.karnu.velto" / "config.json";
  const std::string old_text = read_file(file);
  ChildOptions limited;
  // The size limit is the old file's size plus 256 bytes. The 4000-character userName makes the
  // new text far larger, so the write fails with the system's "File too large".
  limited.file_size_limit = static_cast<long>(old_text.size() + 256);
  Host host(home.path, limited);
  ordered_json record = page_record();
  record["userName"] = std::string(4000, 'n');
  record["model"] = "medium";
  record["overlayShape"] = "orb";
  const json r = host.call("set_config", R"({"config":)" + record.dump() + "}");
  EXPECT_FALSE(r.value("ok", true));
  EXPECT_NE(error_of(r).find("File too large"), std::string::npos) << error_of(r);
  // No config:changed event is emitted, because announcing only follows a successful save.
  for (const auto& l : host.lines()) EXPECT_EQ(l.find("config:changed"), std::string::npos);
  EXPECT_EQ(read_file(file), old_text);
  const json state = host.host("state");
  // The running state took the new values, yet get_config still gives the saved "small".
  EXPECT_EQ(state["model"], "medium");
  EXPECT_EQ(state["overlay_shape"], "orb");
  EXPECT_EQ(host.call("get_config")["value"]["model"], "small");

  // A data folder that cannot exist, because its parent is a regular file.
  TempFolder other;
  write_file(other.path / "file", "");
  // The data home is a regular file, so the data folder under it cannot be made, and the save
  // reports the OS error.
  Host blocked(other.path / "file");
  const json b = blocked.call("set_config", R"({"config":)" + page_record().dump() + "}");
  EXPECT_FALSE(b.value("ok", true));
  EXPECT_NE(error_of(b).find("os error"), std::string::npos) << error_of(b);
}

// Start-up reads config.json into the running program. A missing compute key means GPU on. compute
// matches "gpu" regardless of case but not with a trailing space, while triggerMode must be
// exactly "Toggle". A hotkey that cannot be parsed leaves no shortcut registered.
TEST(HostCommands, SetupCarriesTheFileIntoTheRunningProgram) {
  struct Case {
    std::string file;  // config.json's content; empty: no file
    std::string model, shape;
    bool gpu, toggle;
  };
  const std::vector<Case> cases = {
      {"", "base", "pill", true, false},
      {R"({"compute":"gpu","triggerMode":"Toggle","overlayShape":"orb","model":"tiny"})", "tiny", "orb", true, true},
      {R"({"compute":"gPu","triggerMode":"toggle"})", "base", "pill", true, false},
      {R"({"compute":"CPU"})", "base", "pill", false, false},
      {R"({"compute":"gpu "})", "base", "pill", false, false},
      {R"({"hotkey":"Nonsense+"})", "base", "pill", true, false},
  };
  for (const auto& c : cases) {
    TempFolder home;
    if (!c.file.empty()) write_file(home.path / "app.karnu.velto" / "config.json", c.file);
    Host host(home.path);
    const json state = host.host("state");
    EXPECT_EQ(state["model"], c.model) << c.file;
    EXPECT_EQ(state["overlay_shape"], c.shape) << c.file;
    EXPECT_EQ(state["use_gpu"], c.gpu) << c.file;
    EXPECT_EQ(state["toggle_mode"], c.toggle) << c.file;
    const json overlay = host.host("windows")["overlay"];
    EXPECT_EQ(overlay["visible"], false);
    // The overlay's first operation is always turning cursor events off. The second sets its size
    // from the shape: 160x160 for orb and 300x56 for the others.
    EXPECT_EQ(overlay["operations"][0], "ignore_cursor_events on");
    const bool orb = c.shape == "orb";
    EXPECT_EQ(overlay["operations"][1], orb ? "size 160x160" : "size 300x56") << c.file;
    const size_t registered = host.host("shortcuts")["registered"].size();
    EXPECT_EQ(registered, c.file.find("Nonsense") == std::string::npos ? 1u : 0u) << c.file;
  }
}

// Whatever config.json holds, start-up succeeds with defaults, and after a save the old bytes
// remain in a file whose name starts config.json.unreadable-.
TEST(HostCommands, AnySettingsFileStartsAndIsKeptAside) {
  const std::vector<std::string> contents = {
      "",
      "{",
      "[1]",
      "null",
      "\xEF\xBB\xBF{}",
      std::string("\0\1\2\xff", 4),
      R"({"model":"a","model":"b"})",
      R"({"theme":{"radius":-0}})",
      std::string(100000, '['),
      R"({"onboarded":"yes"})",
  };
  for (const auto& text : contents) {
    TempFolder home;
    const fs::path file = home.path / "app.karnu.velto" / "config.json";
    write_file(file, text);
    Host host(home.path);
    const json got = host.call("get_config");
    ASSERT_TRUE(got.value("ok", false)) << text.substr(0, 40);
    EXPECT_EQ(got["value"]["model"], "base");
    ASSERT_TRUE(host.call("set_config", R"({"config":)" + page_record().dump() + "}").value("ok", false));
    bool kept = false;
    // Checked after the save, and only a file holding the exact original bytes counts.
    for (const auto& e : fs::directory_iterator(file.parent_path()))
      if (e.path().filename().string().starts_with("config.json.unreadable-")) kept = read_file(e.path()) == text;
    EXPECT_TRUE(kept) << "not kept aside: " << text.substr(0, 40);
  }
}

// Leftover temp and partial-download files named with a process id are removed at start only when
// that process no longer runs. Files of a live process, and names outside those patterns, are left
// alone.
TEST(HostCommands, TheStartRemovesWhatKilledRunsLeftAndNothingOfARunningOne) {
  TempFolder home;
  const fs::path dir = home.path / "app.karnu.velto";
  fs::create_directories(dir / "models");
  // A process that ran and has ended, and one that runs (another instance, busy writing).
  const pid_t ended = ::fork();
  // The child exits at once and is reaped, so its id belongs to no running process.
  if (ended == 0) std::_Exit(0);
  ::waitpid(ended, nullptr, 0);
  const pid_t running = ::fork();
  // This child waits in pause() until the SIGKILL below, keeping its id alive while the host
  // starts.
  if (running == 0) {
    ::pause();
    std::_Exit(0);
  }
  const std::string dead = std::to_string(ended), live = std::to_string(running);
  // Data-folder temp files are named .NAME.tmp-PID-N and partial downloads models/NAME.PID-N.part.
  const std::vector<fs::path> gone = {dir / (".config.json.tmp-" + dead + "-3"),
                                      dir / (".history.json.tmp-" + dead + "-0"),
                                      dir / "models" / ("ggml-base." + dead + "-0.part")};
  const std::vector<fs::path> kept = {dir / (".config.json.tmp-" + live + "-1"),
                                      dir / "models" / ("ggml-small." + live + "-2.part"), dir / "notes.tmp-1-2"};
  for (const auto& p : gone) write_file(p, "left");
  for (const auto& p : kept) write_file(p, "kept");
  {
    Host host(home.path);
    EXPECT_TRUE(host.call("get_config").value("ok", false));
  }
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
  // Checked only after the host has exited and the live child is gone.
  for (const auto& p : gone) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

// Named pipes in place of the settings, history and model files must not block start-up or any
// command. Each read treats them as missing, and a save replaces the settings pipe with a regular
// file.
TEST(HostCommands, PipesInPlaceOfTheDataFilesStopNothing) {
  TempFolder home;
  const fs::path dir = home.path / "app.karnu.velto";
  fs::create_directories(dir / "models");
  for (const fs::path& p : {dir / "config.json", dir / "history.json", dir / "models" / "ggml-base.bin"})
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
  Host host(home.path);  // start-up reads the settings
  const json config = host.call("get_config");
  ASSERT_TRUE(config.value("ok", false)) << config.dump();
  // The pipe is read as no settings, so onboarded keeps its default of false.
  EXPECT_EQ(config["value"]["onboarded"], false);
  EXPECT_EQ(host.call("get_history")["value"], json::array());
  EXPECT_EQ(host.call("model_downloaded", R"({"model":"base"})")["value"], false);
  ASSERT_TRUE(host.call("set_config", R"({"config":)" + page_record().dump() + "}").value("ok", false));
  EXPECT_TRUE(fs::is_regular_file(dir / "config.json"));
  EXPECT_EQ(host.call("get_config")["value"]["userName"], "Ada");
}

// The tray has one icon with two menu items, only exact item ids act, and restart_app asks the
// shell to restart without ever sending a reply.
TEST(HostCommands, TrayMenuAndRestart) {
  TempFolder home;
  Host host(home.path);
  const json tray = host.host("tray");
  ASSERT_EQ(tray.size(), 1u);
  EXPECT_EQ(tray[0]["tooltip"], "Velto");
  // 44 by 44 pixels at four bytes each, 7744 bytes.
  EXPECT_EQ(tray[0]["picture_bytes"], 44 * 44 * 4);
  EXPECT_EQ(tray[0]["items"], json::parse(R"([{"id":"show","text":"Open Velto","enabled":true,"accelerator":null},
                                              {"id":"quit","text":"Quit Velto","enabled":true,"accelerator":null}])"));

  host.host("hide", {{"window", "main"}});
  // "Show" differs from the id "show" in case, so it does nothing and main stays hidden.
  host.host("choose", {{"item", "Show"}});  // ids match exactly
  EXPECT_EQ(host.host("windows")["main"]["visible"], false);
  host.host("choose", {{"item", "show"}});
  const json main = host.host("windows")["main"];
  EXPECT_EQ(main["visible"], true);
  const auto& ops = main["operations"];
  ASSERT_GE(ops.size(), 2u);
  // Choosing show ends with show followed by focus on the main window.
  EXPECT_EQ(ops[ops.size() - 2], "show");
  EXPECT_EQ(ops[ops.size() - 1], "focus");

  // restart_app is never answered; the shell is asked to restart.
  host.process().write_line(R"({"id":900,"cmd":"restart_app"})");
  EXPECT_TRUE(host.process().read_until([](const std::string& l) { return l == R"({"host":"restart"})"; }, kLimit));
  // Quitting makes the shell report exit code 0, and the scan below also proves no reply ever
  // carried id 900.
  host.host("choose", {{"item", "quit"}});
  bool exit_seen = false, restart_answered = false;
  for (const auto& l : host.lines()) {
    exit_seen |= l == R"({"code":0,"host":"exit"})";
    restart_answered |= l.find(R"("id":900)") != std::string::npos;
  }
  EXPECT_TRUE(exit_seen);
  EXPECT_FALSE(restart_answered);
}

}  // namespace
