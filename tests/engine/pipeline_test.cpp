// Whole dictations with the headless shell: the hotkey, the recording put straight into the
// dictation's recorder, recognition on a loopback service (or whisper.cpp with the test model),
// the scripted synthesizer, the real settings and history files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <stdexcept>

#include "engine/dictation_state_machine.h"
#include "engine/hotkey_registration.h"
#include "engine/process_recording.h"
#include "engine_test_support.h"
#include "store/history.h"
#include "store/settings_file.h"
#include "support/test_model.h"

namespace velto::engine {
namespace {

using namespace std::chrono_literals;
using shell::ShortcutEdge;
using Events = std::vector<std::pair<std::string, std::string>>;
using Calls = std::vector<std::string>;

// The payload is the state name encoded as a JSON string, that is, in double quotes.
std::pair<std::string, std::string> state(const char* name) {
  return {"dictation:state", "\"" + std::string(name) + "\""};
}
// ordered_json keeps "text" before "words". That matters because payloads are compared as whole
// strings.
std::pair<std::string, std::string> result(const std::string& text, uint64_t words) {
  return {"dictation:result", nlohmann::ordered_json{{"text", text}, {"words", words}}.dump()};
}
// The failure message goes out JSON-encoded as a string, so quotes and controls in it are escaped.
std::pair<std::string, std::string> needs_permission(const std::string& text) {
  return {"inject:needs-permission", nlohmann::json(text).dump()};
}

// Speech-like noise: what the samples hold does not matter to a canned service.
std::vector<float> recording(size_t n) {
  // A 0.3-amplitude sine with a period of about 126 samples. Only the sample count and rate affect
  // the engine's path here.
  std::vector<float> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = 0.3f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
  return s;
}

// Member order matters: service is built before shell, so shell can take service.base(). Members
// are destroyed in reverse, so the shell tears down while the service still answers.
class Pipeline : public ::testing::Test {
 protected:
  // Every shortcut edge fired on this shell reaches on_global_shortcut, and Alt+Space is the bound
  // hotkey the tests fire.
  void SetUp() override {
    shell.shortcuts().set_handler(&on_global_shortcut);
    apply_hotkey(shell, "Alt+Space");
  }

  // Press, the samples into the dictation's recorder, release; then waits for idle.
  void dictate(const std::vector<float>& samples, uint32_t rate = 16000, size_t idle_count = 1,
               std::chrono::milliseconds limit = 30s) {
    const auto hotkey = shell::Shortcut::alt_space();
    shell.shortcuts().fire(hotkey, ShortcutEdge::Pressed);
    // The press must have created the session's recorder. Without one there is nothing to fill,
    // and the test stops here.
    auto recorder = shell.session().recorder.get();
    ASSERT_TRUE(recorder.has_value());
    {
      // The buffer is written under its own mutex.
      std::lock_guard g(recorder->buffer->mutex);
      recorder->buffer->samples = samples;
    }
    recorder->sample_rate->store(rate);
    // idle_count is the number of idle states the shell must have seen in total. A second
    // dictation on the same shell therefore passes 2, and loops pass a running count.
    shell.shortcuts().fire(hotkey, ShortcutEdge::Released);
    ASSERT_TRUE(shell.wait_idle(idle_count, limit));
  }

  void save_settings(const std::function<void(store::Config&)>& edit) {
    // Each call starts from the defaults, so fields a test does not set are reset rather than kept
    // from an earlier save.
    store::Config c = store::default_config();
    edit(c);
    ASSERT_TRUE(store::save_config(shell, c));
  }
  // Polish mode is set on the in-memory app state, not written to the settings file.
  void set_polish(store::PolishMode mode) {
    auto p = store::default_polish_settings();
    p.mode = mode;
    shell.app_state().polish.set(p);
  }
  bool overlay_hidden() {
    // Polls for at most 300 × 10 ms, about 3 s, before reporting whether the overlay is hidden.
    for (int i = 0; i < 300 && shell.headless_window("overlay")->visible(); ++i) std::this_thread::sleep_for(10ms);
    return !shell.headless_window("overlay")->visible();
  }
  // Waits for the clipboard to have been set n times.
  Calls wait_sets(size_t n) {
    // Polls for at most 500 × 10 ms, about 5 s. It returns whatever sets exist, so a shortfall
    // shows in the comparison.
    for (int i = 0; i < 500 && shell.headless_clipboard().sets().size() < n; ++i) std::this_thread::sleep_for(10ms);
    return shell.headless_clipboard().sets();
  }

  test::TranscriptionServer service;
  testing::TempFolder dir;
  test::EngineShell shell{dir.path(), service.base()};
};

// The heuristic polish drops the filler "um", capitalizes the sentence and the lone "i", and adds
// a final period. The dictionary rule turns "we" into "you", which leaves 8 words.
TEST_F(Pipeline, ADictationIsCleanedDeliveredAndRecorded) {
  service.answer_text("um so i think i think we should go");
  set_polish(store::PolishMode::Heuristic);
  save_settings([](store::Config& c) {
    c.userName = "Somchai";
    c.customDict = "we => you\n";
  });
  shell.headless_clipboard().put("earlier");

  // Two seconds of samples at a 48 kHz device rate, handed over as the recorder's rate.
  dictate(recording(48000 * 2), 48000);

  const std::string final_text = "So I think I think you should go.";
  EXPECT_EQ(shell.main_events(), (Events{state("listening"), state("transcribing"), state("polishing"),
                                         result(final_text, 8), state("done"), state("idle")}));
  // The clipboard is set twice: first to the text for the paste, then back to what it held before.
  EXPECT_EQ(wait_sets(2), (Calls{final_text, "earlier"}));
  // The paste is Control+V, sent through a synthesizer created and destroyed around the keys.
  EXPECT_EQ(shell.synth->calls(), (Calls{"create", "press Control", "click V", "release Control", "destroy"}));
  EXPECT_TRUE(shell.events_named("inject:needs-permission").empty());

  // The overlay sees the same events first.
  const auto all = shell.events_named("dictation:result");
  // Each result goes to both windows, and the overlay receives it before "main".
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].target, "overlay");
  EXPECT_EQ(all[1].target, "main");

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The saved userName travels as a request header. A device header is present, but its value is
  // not checked.
  EXPECT_EQ(requests[0].header("X-Velto-User"), "Somchai");
  EXPECT_TRUE(requests[0].header("X-Velto-Device").has_value());

  const auto history = store::load_history(shell);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].text, final_text);
  EXPECT_EQ(history[0].words, 8u);
  EXPECT_EQ(history[0].source, "Dictation");
  // Duration is stored as minutes and two-digit seconds.
  EXPECT_TRUE(std::regex_match(history[0].duration, std::regex("[0-9]+:[0-5][0-9]"))) << history[0].duration;
  const auto now = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  // created_at must fall within the minute before the check, so it is a current wall-clock time.
  EXPECT_LE(history[0].created_at, now);
  EXPECT_GE(history[0].created_at + 60, now);
  EXPECT_TRUE(overlay_hidden());
}

// Each job hands over its own duration, which the entry uses instead of the sample count; 16000
// samples at 16 kHz would be 1 s. For example, 12 words over 59.5 s gives 12.1 wpm, stored as 12,
// and the duration rounds to "1:00".
TEST_F(Pipeline, TheEntryTakesTheDurationHandedOver) {
  service.answer_text("one two three four five six seven eight nine ten eleven twelve");
  const std::pair<double, std::pair<const char*, uint32_t>> cases[] = {
      {5.4, {"0:05", 133}}, {59.5, {"1:00", 12}}, {0.0, {"0:00", 0}}};
  size_t n = 0;
  for (const auto& [duration, want] : cases) {
    SCOPED_TRACE(duration);
    auto recorder = platform::audio::new_recorder();
    recorder.buffer->samples = recording(16000);
    recorder.sample_rate->store(16000);
    // Puts the session in the phase a hotkey release leaves it in, since process_recording is
    // called directly here.
    shell.session().phase.set(DictationState::Transcribing);
    process_recording(ProcessingJob{&shell, recorder, duration});
    const auto history = store::load_history(shell);
    // Entries accumulate across cases. history[0] matches the newest case, so load_history lists
    // the newest entry first.
    ASSERT_EQ(history.size(), ++n);
    EXPECT_EQ(history[0].duration, want.first);
    EXPECT_EQ(history[0].wpm, want.second);
    EXPECT_EQ(history[0].words, 12u);
  }
}

TEST_F(Pipeline, ATapTooShortToRecognizeReturnsToIdleWithoutAnything) {
  service.answer_text("never asked");
  ::testing::internal::CaptureStdout();
  // 3999 samples at 16 kHz, just under a quarter second, never reach the service and leave no
  // entry.
  dictate(recording(3999));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(shell.main_events(), (Events{state("listening"), state("transcribing"), state("idle")}));
  EXPECT_NE(out.find("[transcribe] (empty)\n"), std::string::npos) << out;
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(store::load_history(shell).empty());
  EXPECT_TRUE(overlay_hidden());
}

TEST_F(Pipeline, AServiceAnsweringBlanksIsAnEmptyDictation) {
  // An answer of blanks only is handled like no speech: the request was made, but there is no
  // polishing state and no entry.
  service.answer_text(" \n\t ");
  dictate(recording(16000));
  EXPECT_EQ(shell.main_events(), (Events{state("listening"), state("transcribing"), state("idle")}));
  EXPECT_EQ(service.requests().size(), 1u);
  EXPECT_TRUE(store::load_history(shell).empty());
}

TEST_F(Pipeline, ARecognitionErrorIsShownFor2Point5SecondsThenIdle) {
  service.answer(testing::http_reply("HTTP/1.1 500 Internal Server Error", "{}"));
  ::testing::internal::CaptureStderr();
  dictate(recording(16000));
  const std::string err_out = ::testing::internal::GetCapturedStderr();

  const auto events = shell.main_events();
  // The events are listening, transcribing, error, the error message, then idle.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[2], state("error"));
  EXPECT_EQ(events[3].first, "dictation:error");
  const auto message = nlohmann::json::parse(events[3].second).at("message").get<std::string>();
  // The message starts with "status: ", which marks an HTTP status failure, and the same text is
  // logged to stderr.
  EXPECT_EQ(message.rfind("status: ", 0), 0u) << message;
  EXPECT_EQ(events[4], state("idle"));
  EXPECT_NE(err_out.find("[transcribe] error: " + message + "\n"), std::string::npos) << err_out;

  // Timestamps come from the full event records, filtered to "main" in the same order as
  // main_events.
  std::vector<shell::EmittedEvent> main;
  for (const auto& e : shell.events())
    if (e.target == "main") main.push_back(e);
  // Idle must come at least 2.4 s after the message: the 2.5 s display minus 100 ms of slack for
  // timing.
  EXPECT_GE(main[4].at - main[3].at, 2400ms);
  EXPECT_TRUE(store::load_history(shell).empty());
  EXPECT_TRUE(overlay_hidden());
}

TEST_F(Pipeline, ADictionaryThatDeletesEverythingGivesAnEmptyResultAndEntry) {
  service.answer_text("delete me");
  // A rule with nothing after "=>" deletes the matched text. The dictation still passes through
  // polishing and done, and an empty entry with 0 words is recorded.
  save_settings([](store::Config& c) { c.customDict = "delete me =>"; });
  shell.headless_clipboard().put("earlier");
  dictate(recording(16000));
  EXPECT_EQ(shell.main_events(), (Events{state("listening"), state("transcribing"), state("polishing"), result("", 0),
                                         state("done"), state("idle")}));
  // An empty result is neither pasted nor typed, and the earlier clipboard content is left
  // untouched.
  EXPECT_TRUE(shell.synth->calls().empty());
  EXPECT_TRUE(shell.headless_clipboard().sets().empty());
  const auto history = store::load_history(shell);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].text, "");
  EXPECT_EQ(history[0].words, 0u);
}

TEST_F(Pipeline, AFailedDeliveryIsReportedToMainAndStillRecorded) {
  struct Case {
    const char* name;
    std::function<void(test::EngineShell&)> arrange;
    std::string failure;
  };
  // The three ways delivery fails: the synthesizer refuses the V click; creation is held 5.6 s,
  // past the 5 s wait, so it times out; or the main loop has already ended, so the hand-off itself
  // fails.
  const Case cases[] = {
      {"refused key",
       [](test::EngineShell& s) {
         s.synth->refuse_step("click V", "BadAccess (attempt to access private resource denied)");
       },
       "BadAccess (attempt to access private resource denied)"},
      {"no answer within 5 s", [](test::EngineShell& s) { s.synth->delay_create(5600ms); }, "inject timed out"},
      {"no main loop", [](test::EngineShell& s) { s.stop_loop(); }, "dispatch to main thread: event loop has ended"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder and shell, so events, history and the synthesizer script start
    // fresh.
    testing::TempFolder d;
    test::EngineShell s{d.path(), service.base()};
    s.shortcuts().set_handler(&on_global_shortcut);
    apply_hotkey(s, "Alt+Space");
    service.answer_text("hello there");
    c.arrange(s);

    auto recorder = platform::audio::new_recorder();
    recorder.buffer->samples = recording(16000);
    recorder.sample_rate->store(16000);
    s.session().phase.set(DictationState::Transcribing);
    ::testing::internal::CaptureStderr();
    // Called directly, so the events start at polishing. The failure reaches "main" as
    // needs-permission, is logged with an "[inject]" prefix, and the entry is still saved.
    process_recording(ProcessingJob{&s, recorder, 1.0});
    const std::string err_out = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(s.main_events(), (Events{state("polishing"), result("hello there", 2), needs_permission(c.failure),
                                       state("done"), state("idle")}));
    for (const auto& e : s.events_named("inject:needs-permission")) EXPECT_EQ(e.target, "main");
    EXPECT_NE(err_out.find("[inject] " + c.failure + "\n"), std::string::npos) << err_out;
    const auto history = store::load_history(s);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].text, "hello there");
  }
}

// One dictation straight through process_recording on a shell of its own, as the processing
// thread runs it after a release; what it wrote to stdout and stderr.
struct DirectRun {
  std::string out, err;
};
// Runs one second of samples through process_recording on the given shell and captures both output
// streams around it.
DirectRun dictate_directly(test::EngineShell& s) {
  auto recorder = platform::audio::new_recorder();
  recorder.buffer->samples = recording(16000);
  recorder.sample_rate->store(16000);
  s.session().phase.set(DictationState::Transcribing);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  process_recording(ProcessingJob{&s, recorder, 1.0});
  DirectRun r;
  r.err = ::testing::internal::GetCapturedStderr();
  r.out = ::testing::internal::GetCapturedStdout();
  return r;
}

// Controls counted as White_Space must split words the same way in the count and in the text
// delivered. Each case is checked pasted and typed. U+0085 becomes a line feed when polish is off
// and a space under the heuristic. \v becomes a space, \f and U+2028 become line feeds, and a bell
// is removed, leaving its two blanks.
TEST_F(Pipeline, WhiteSpaceControlsPartWordsAlikeInTheCountAndOnBothRoads) {
  struct Case {
    std::string heard;
    store::PolishMode mode;
    std::string delivered;
    uint64_t words;
  };
  const Case cases[] = {
      {"hello\u0085world", store::PolishMode::Off, "hello\nworld", 2},
      {"hello\u0085world", store::PolishMode::Heuristic, "Hello world.", 2},
      // A lone control between blanks was a word to the count and nothing to the receiver.
      {"one\vtwo\fthree \u0007 four\u2028five", store::PolishMode::Off, "one two\nthree  four\nfive", 5},
  };
  for (const Case& c : cases) {
    // false delivers through the clipboard, true through typed text, set by typeInstead in the
    // saved config.
    for (const bool type_instead : {false, true}) {
      SCOPED_TRACE(::testing::PrintToString(c.heard) + (type_instead ? " typed" : " pasted"));
      testing::TempFolder d;
      test::EngineShell s{d.path(), service.base()};
      service.answer_text(c.heard);
      auto polish = store::default_polish_settings();
      polish.mode = c.mode;
      s.app_state().polish.set(polish);
      store::Config config = store::default_config();
      config.typeInstead = type_instead;
      ASSERT_TRUE(store::save_config(s, config));

      const DirectRun run = dictate_directly(s);
      EXPECT_EQ(s.events_named("dictation:result").back().payload, result(c.delivered, c.words).second);
      if (type_instead) {
        EXPECT_EQ(s.synth->calls(), (Calls{"create", "type " + c.delivered, "destroy"}));
      } else {
        EXPECT_EQ(s.headless_clipboard().sets(), (Calls{c.delivered}));
      }
      const auto history = store::load_history(s);
      ASSERT_EQ(history.size(), 1u);
      EXPECT_EQ(history[0].text, c.delivered);
      EXPECT_EQ(history[0].words, c.words);
      // Controls are handled before delivery, so the injection step finds nothing of its own to
      // strip.
      EXPECT_EQ(run.err.find("[inject] removed"), std::string::npos) << "nothing left to take out: " << run.err;
    }
  }
}

TEST_F(Pipeline, AnAnswerThatTheControlRuleLeavesBlankIsAnEmptyDictation) {
  // A carriage return between bells became a line feed, a bell-framed blank stayed: both were
  // delivered (a return is an Enter key in a terminal) and recorded with 0 words.
  for (const std::string heard : {"\u0007\r\u0007", "\u0007 \u0007", "\u001b\u000b\u0085\u2028\u0007"}) {
    SCOPED_TRACE(::testing::PrintToString(heard));
    testing::TempFolder d;
    test::EngineShell s{d.path(), service.base()};
    service.answer_text(heard);
    const DirectRun run = dictate_directly(s);
    // A direct run starts in Transcribing, and the empty path emits only idle. Nothing is
    // delivered, logged as a result, or recorded.
    EXPECT_EQ(s.main_events(), (Events{state("idle")}));
    EXPECT_NE(run.out.find("[transcribe] (empty)\n"), std::string::npos) << run.out;
    EXPECT_TRUE(s.synth->calls().empty());
    EXPECT_TRUE(s.headless_clipboard().sets().empty());
    EXPECT_TRUE(store::load_history(s).empty());
  }
}

// Line breaks in the text are logged as a literal \n, so text from the service cannot start a line
// of its own that looks like an engine log line. The carriage return also reaches the result as a
// line feed, and the text counts as 4 words.
TEST_F(Pipeline, APeersLineFeedsAreLoggedOnOneLine) {
  testing::TempFolder d;
  test::EngineShell s{d.path(), service.base()};
  service.answer_text("hello\n[engine] forged\rline");
  const DirectRun run = dictate_directly(s);
  EXPECT_NE(run.out.find("[transcribe] raw: hello\\n[engine] forged\\nline\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("[polish] final (4 words): hello\\n[engine] forged\\nline\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\n[engine]"), std::string::npos) << run.out;
  EXPECT_EQ(s.events_named("dictation:result").back().payload, result("hello\n[engine] forged\nline", 4).second);

  // A long text is cut in the log, not in what is shown and delivered.
  s.clear_events();
  // 5000 characters are logged as the first 500, an ellipsis and "(4500 more characters)". The
  // result payload keeps all 5000 as one word.
  const std::string long_text(5000, 'a');
  service.answer_text(long_text);
  const DirectRun long_run = dictate_directly(s);
  EXPECT_NE(long_run.out.find("[transcribe] raw: " + std::string(500, 'a') + "\u2026 (4500 more characters)\n"),
            std::string::npos)
      << long_run.out.substr(0, 700);
  EXPECT_EQ(s.events_named("dictation:result").back().payload, result(long_text, 1).second);
}

// A shell whose first hand-off to the main thread throws, as a failed thread start would.
class ThrowingOnceShell : public test::EngineShell {
 public:
  using EngineShell::EngineShell;
  // exchange(true) returns false only on the first call, so exactly one hand-off throws even if
  // calls race, and every later one passes through.
  Result<void> run_on_main_thread(std::function<void()> job) override {
    if (!thrown_.exchange(true)) throw std::runtime_error("no room for the delivery");
    return EngineShell::run_on_main_thread(std::move(job));
  }

 private:
  std::atomic<bool> thrown_{false};
};

// The throw comes after the result was emitted. It turns into an error state with a "dictation
// abandoned:" message, logged under "[engine]", and the session still returns to Idle.
TEST_F(Pipeline, AFailureThrownInsideTheProcessingIsShownAsAnError) {
  testing::TempFolder d;
  ThrowingOnceShell s{d.path(), service.base()};
  service.answer_text("hello there");
  const DirectRun run = dictate_directly(s);
  const std::string error = "dictation abandoned: no room for the delivery";
  const auto events = s.main_events();
  ASSERT_EQ(events.size(), 5u) << ::testing::PrintToString(events);
  EXPECT_EQ(events[0], state("polishing"));
  EXPECT_EQ(events[1], result("hello there", 2));
  EXPECT_EQ(events[2], state("error"));
  EXPECT_EQ(events[3].first, "dictation:error");
  EXPECT_EQ(nlohmann::json::parse(events[3].second).at("message"), error);
  EXPECT_EQ(events[4], state("idle"));
  // Errors, like results, go to the overlay first.
  EXPECT_EQ(s.events_named("dictation:error").front().target, "overlay");
  EXPECT_NE(run.err.find("[engine] " + error + "\n"), std::string::npos) << run.err;
  EXPECT_EQ(s.session().phase.get(), DictationState::Idle);
}

TEST_F(Pipeline, AServersControlCharactersNeverReachTheTerminalOrTheWindows) {
  testing::TempFolder d;
  test::EngineShell s{d.path(), service.base()};
  // The reason phrase carries ESC and BEL bytes. The expected message keeps only the printable
  // characters, both in the two error events and in the stderr log.
  service.answer(testing::http_reply("HTTP/1.1 503 Busy \x1b]0;owned\x07\x1b[2J\x1b[31mnow", "{}"));
  DirectRun run = dictate_directly(s);
  const auto errors = s.events_named("dictation:error");
  ASSERT_EQ(errors.size(), 2u);
  for (const auto& e : errors) {
    const auto message = nlohmann::json::parse(e.payload).at("message").get<std::string>();
    EXPECT_EQ(message, "status: HTTP status server error (503 Busy ]0;owned[2J[31mnow) for url (" + service.base() +
                           "/v1/audio/transcriptions)");
    EXPECT_NE(run.err.find("[transcribe] error: " + message + "\n"), std::string::npos) << run.err;
  }
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;

  // The same stripping holds for recognized text, in the log and in the delivered result.
  service.answer_text("hi \x1b[2J\x1b]0;owned\x07there");
  s.clear_events();
  run = dictate_directly(s);
  EXPECT_NE(run.out.find("[transcribe] raw: hi [2J]0;ownedthere\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
  EXPECT_EQ(s.events_named("dictation:result").back().payload, result("hi [2J]0;ownedthere", 2).second);
}

TEST_F(Pipeline, ADictionaryThatWouldGrowWithoutEndStopsAtItsBound) {
  testing::TempFolder d;
  test::EngineShell s{d.path(), service.base()};
  service.answer_text("hello there");
  store::Config config = store::default_config();
  for (int i = 0; i < 30; ++i) config.customDict += "e => ee\n";
  ASSERT_TRUE(store::save_config(s, config));

  const DirectRun run = dictate_directly(s);
  EXPECT_NE(run.err.find("[dictionary] the rule on line 19 would grow the text past 1048576 bytes; it and the "
                         "rules after it were not applied\n"),
            std::string::npos)
      << run.err;
  const auto history = store::load_history(s);
  ASSERT_EQ(history.size(), 1u) << "the dictation ends as usual";
  EXPECT_EQ(history[0].text, "h" + std::string(size_t{1} << 18, 'e') + "llo th" + std::string(size_t{1} << 18, 'e') +
                                 "r" + std::string(size_t{1} << 18, 'e'));
  // The bounded text is still delivered whole through the clipboard.
  EXPECT_EQ(s.headless_clipboard().sets(), (Calls{history[0].text}));
}

TEST_F(Pipeline, ALateDeliveryStillPastesAfterTheTimeOut) {
  service.answer_text("late text");
  // Creation is held 5.6 s, past the 5 s wait. The delivery is reported as timed out, but it still
  // runs afterwards.
  shell.synth->delay_create(5600ms);
  dictate(recording(16000));
  // Waits for all five synthesizer steps, the whole late paste, before checking them.
  EXPECT_TRUE(shell.synth->wait_calls(5));
  EXPECT_EQ(shell.synth->calls(), (Calls{"create", "press Control", "click V", "release Control", "destroy"}));
  EXPECT_EQ(shell.headless_clipboard().sets().at(0), "late text");
}

TEST_F(Pipeline, SettingsSavedBetweenDictationsTakeEffectWithoutRestart) {
  service.answer_text("teh cat");
  // The settings file is read again for each dictation, so a save between two dictations applies
  // to the next one.
  save_settings([](store::Config& c) { c.customDict = "teh => the"; });
  dictate(recording(16000));
  EXPECT_EQ(wait_sets(1), (Calls{"the cat"}));

  save_settings([](store::Config& c) {
    c.customDict = "teh => a";
    c.typeInstead = true;
  });
  // The second dictation types the text, so the clipboard keeps the single set from the first.
  dictate(recording(16000), 16000, 2);
  EXPECT_EQ(shell.synth->calls(), (Calls{"create", "press Control", "click V", "release Control", "destroy", "create",
                                         "type a cat", "destroy"}));
  EXPECT_EQ(shell.headless_clipboard().sets(), (Calls{"the cat"}));
}

TEST_F(Pipeline, TheLanguageGoesOnlyWhenDetectionIsOffAndTheNameHasACode) {
  struct Case {
    bool auto_detect;
    const char* name;
    std::optional<std::string> sent;
  };
  // A language is sent only when detection is off and the name maps to a code. "Italiano" sends no
  // language field.
  const Case cases[] = {{true, "English", std::nullopt},
                        {false, "English", "en"},
                        {false, "ไทย", "th"},
                        {false, "Italiano", std::nullopt}};
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell.app_state().auto_detect_language.store(c.auto_detect);
    shell.app_state().language.set(c.name);
    dictate(recording(16000), 16000, ++n);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), n);
    std::optional<std::string> sent;
    for (const auto& part : testing::parse_multipart(requests.back()))
      if (part.name == "language") sent = part.data;
    EXPECT_EQ(sent, c.sent);
  }
}

TEST_F(Pipeline, AnyRecordingLengthAndDeviceRateEndsInIdleWithTheOverlayHidden) {
  // An empty answer makes every run an empty dictation, so no case leaves an entry.
  service.answer_text("");
  struct Case {
    size_t samples;
    uint32_t rate;
  };
  // Covers zero samples, a zero rate, the largest uint32_t rate, odd device rates, and five
  // minutes at 16 kHz.
  const Case cases[] = {{0, 16000},
                        {0, 0},
                        {1, 48000},
                        {5000, 0},
                        {20, 1000},
                        {3, 11025},
                        {8000, 8000},
                        {44100, 44100},
                        {192000, 192000},
                        {4000, 4294967295u},
                        {16000 * 60 * 5, 16000}};
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.samples) + " samples at " + std::to_string(c.rate));
    dictate(recording(c.samples), c.rate, ++n);
    EXPECT_EQ(shell.session().phase.get(), DictationState::Idle);
    EXPECT_TRUE(overlay_hidden());
  }
  EXPECT_TRUE(store::load_history(shell).empty());
}

TEST_F(Pipeline, WithoutARecorderTheDictationReturnsToIdleAtOnce) {
  shell.session().phase.set(DictationState::Transcribing);
  // With no recorder, the job goes straight to idle and sends no request.
  process_recording(ProcessingJob{&shell, std::nullopt, 0.0});
  EXPECT_EQ(shell.main_events(), (Events{state("idle")}));
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(Pipeline, LocalRecognitionWithTheTestModel) {
  // The models folder holds a link to the shared test model; the repository never gets a copy.
  std::filesystem::create_directories(dir.path() / "models");
  // The link points at the shared model, whose location accept_test_model returns.
  std::filesystem::create_symlink(testing::accept_test_model(), dir.path() / "models" / "ggml-tiny.bin");
  auto remote = shell.app_state().transcribe.get();
  // With the remote service disabled, recognition is done by whisper.cpp on the local model.
  remote.enabled = false;
  shell.app_state().transcribe.set(remote);
  auto speech = test::read_wav_samples(test::testdata("jfk.wav"));
  ASSERT_GT(speech.size(), 16000u * 10);
  speech.resize(16000 * 3);

  // The test model recognizes nothing: the empty road.
  shell.app_state().model.set("tiny");
  // Recognition on a busy two-core machine, under the sanitizers, takes its time.
  dictate(speech, 16000, 1, 300s);
  EXPECT_EQ(shell.main_events(), (Events{state("listening"), state("transcribing"), state("idle")}));

  // A model that was never downloaded: the error road.
  shell.clear_events();
  // "small" has no file in the models folder, so the run takes the error path without asking the
  // service.
  shell.app_state().model.set("small");
  dictate(speech, 16000, 1);
  const auto events = shell.main_events();
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[2], state("error"));
  EXPECT_NE(events[3].second.find("model 'small' not downloaded"), std::string::npos) << events[3].second;
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(store::load_history(shell).empty());
}

}  // namespace
}  // namespace velto::engine
