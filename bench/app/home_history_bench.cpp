// The home view with 200 dictations, beside the page's own parse of the same history:
//
//   tests/support/with-x.sh tests/support/with-pulse.sh build/<cfg>/bench/app/home_history_bench [ROUNDS]
//
// For two histories of 200 entries (long ones of about 3.6 kB of text each, and short ones), ROUNDS
// (default 3) fresh starts of the program through the page probe, each measuring:
//   - spawn to a settled history: the moment the home view shows all 200 rows (the page's clock,
//     which is the machine's), and whether the view showed its empty state before them;
//   - get_history's cost in the page: call to answer, over 20 calls in a row (also the first call,
//     which meets the page still busy with its start, and the median of the others), beside the page's
//     own JSON.parse of the same text, 20 times, each per call, and beside a command whose answer
//     is one word (microphone_trusted), the round trip without the history's weight.
// Printed per history: medians over the rounds and the ratio of the call to the parse (the target
// is about 3). VELTO_PAGE_PROBE in the environment names another build of the page probe to
// measure (an earlier one, to compare).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/support/median.h"
#include "support/child_process.h"

namespace {

using velto::bench::median;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velto::test::ChildOptions;
using velto::test::ChildProcess;

double epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// 200 entries newest first, each text of about text_length characters.
std::string history_json(size_t text_length) {
  nlohmann::json list = nlohmann::json::array();
  const auto now = static_cast<long long>(epoch_ms() / 1000);
  const std::string words = "we should move the design review to thursday so the whole team can join ";
  for (int i = 0; i < 200; ++i) {
    std::string text = "Note " + std::to_string(i) + ": ";
    while (text.size() < text_length) text += words;
    text.resize(text_length);
    list.push_back({{"text", text},
                    {"words", 12},
                    {"source", "Dictation"},
                    {"wpm", 130},
                    {"duration", "0:07"},
                    {"created_at", now - 3600LL * i}});
  }
  return list.dump();
}

// Resolves with the page's clock when all 200 rows show, and the clock when the empty state
// first showed (null if never), watched from the page's first look on.
constexpr const char* kSettled = "const rows = () => document.querySelectorAll('[data-row]').length >= 200;"
                                 " let empty = document.querySelector('[data-empty]') ? Date.now() : null;"
                                 " if (rows()) return {at: Date.now(), empty, late: true};"
                                 " return await new Promise((done) => new MutationObserver((_, o) => {"
                                 "   if (empty === null && document.querySelector('[data-empty]')) empty = Date.now();"
                                 "   if (rows()) { o.disconnect(); done({at: Date.now(), empty, late: false}); }"
                                 " }).observe(document.body, {childList: true, subtree: true}));";

// get_history 20 times in a row (the mean, the first call, and the median of the others) and
// JSON.parse of the same text 20 times, each per call.
constexpr const char* kCost = "const n = 20; let text = '';"
                              " let t = performance.now();"
                              " const each = [];"
                              " for (let i = 0; i < n; i++) { const a = performance.now();"
                              " const v = await window.__VELTO__.invoke('get_history', {});"
                              " each.push(performance.now() - a); if (!text) text = JSON.stringify(v); }"
                              " const call = (performance.now() - t) / n;"
                              " const later = each.slice(1).sort((x, y) => x - y)[(n - 1) >> 1];"
                              " t = performance.now();"
                              " for (let i = 0; i < n; i++) JSON.parse(text);"
                              " const parse = (performance.now() - t) / n;"
                              " t = performance.now();"
                              " for (let i = 0; i < n; i++) await window.__VELTO__.invoke('microphone_trusted', {});"
                              " const trivial = (performance.now() - t) / n;"
                              " return {call, first: each[0], later, parse, trivial, bytes: text.length};";

struct Round {
  double settled_ms = 0, call_ms = 0, first_ms = 0, later_ms = 0, parse_ms = 0, trivial_ms = 0;
  bool empty_shown = false, late = false;
  size_t bytes = 0;
};

std::optional<nlohmann::json> run(ChildProcess& probe, const std::string& script) {
  probe.write_line(std::string("main\t") + script);
  auto line = probe.read_until([](const std::string& l) { return l.starts_with("[probe] main "); }, 120s);
  if (!line || !line->starts_with("[probe] main = ")) return std::nullopt;
  auto value = nlohmann::json::parse(line->substr(std::string("[probe] main = ").size()), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<Round> measure(const std::string& history) {
  const fs::path home = fs::temp_directory_path() / ("velto-home-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(home / "app.karnu.velto");
  std::ofstream(home / "app.karnu.velto" / "config.json") << R"({"userName":"Ada","onboarded":true})";
  std::ofstream(home / "app.karnu.velto" / "history.json") << history;
  ChildOptions options;
  options.merge_stderr = true;
  options.env.push_back("XDG_DATA_HOME=" + home.string());
  options.env.push_back("NO_AT_BRIDGE=1");
  const char* other = std::getenv("VELTO_PAGE_PROBE");
  std::optional<Round> out;
  {
    const double spawned = epoch_ms();
    ChildProcess probe({other && *other ? other : VELTO_PAGE_PROBE}, options);
    const bool loaded =
        probe.read_until([](const std::string& l) { return l == "[probe] loaded main"; }, 120s).has_value();
    const auto settled = loaded ? run(probe, kSettled) : std::nullopt;
    const auto cost = settled ? run(probe, kCost) : std::nullopt;
    if (cost) {
      Round r;
      r.settled_ms = (*settled)["at"].get<double>() - spawned;
      r.empty_shown = !(*settled)["empty"].is_null();
      r.late = (*settled)["late"].get<bool>();
      r.call_ms = (*cost)["call"].get<double>();
      r.first_ms = (*cost)["first"].get<double>();
      r.later_ms = (*cost)["later"].get<double>();
      r.parse_ms = (*cost)["parse"].get<double>();
      r.trivial_ms = (*cost)["trivial"].get<double>();
      r.bytes = (*cost)["bytes"].get<size_t>();
      out = r;
    } else {
      std::fprintf(stderr, "the probe did not answer (loaded: %s)\n", loaded ? "yes" : "no");
      for (const auto& l : probe.seen()) std::fprintf(stderr, "  %s\n", l.c_str());
    }
    probe.close_stdin();
    if (!probe.wait_exit(10s)) probe.kill_now();
  }
  std::error_code ec;
  fs::remove_all(home, ec);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  struct Kind {
    const char* name;
    size_t text_length;
  };
  for (const Kind& kind : {Kind{"200 long entries", 3600}, Kind{"200 short entries", 40}}) {
    const std::string history = history_json(kind.text_length);
    std::vector<double> settled, call, first, later, parse, trivial;
    int empty_shown = 0;
    size_t bytes = 0;
    for (int i = 0; i < rounds; ++i) {
      auto r = measure(history);
      if (!r) return 1;
      settled.push_back(r->settled_ms);
      call.push_back(r->call_ms);
      first.push_back(r->first_ms);
      later.push_back(r->later_ms);
      parse.push_back(r->parse_ms);
      trivial.push_back(r->trivial_ms);
      empty_shown += r->empty_shown;
      bytes = r->bytes;
      std::printf("%s, start %d: history settled %.0f ms after spawn%s%s; get_history %.2f ms (first %.2f, "
                  "later %.2f), JSON.parse %.2f ms, a one-word command %.2f ms\n",
                  kind.name, i + 1, r->settled_ms, r->late ? " (at most)" : "",
                  r->empty_shown ? ", the empty state showed before it" : "", r->call_ms, r->first_ms, r->later_ms,
                  r->parse_ms, r->trivial_ms);
      std::fflush(stdout);
    }
    const double c = median(call), p = median(parse);
    std::printf("%s (%zu characters): spawn to a settled history median %.0f ms; empty state shown before it in %d "
                "of %d starts (target 0); get_history %.2f ms per call beside the page's JSON.parse %.2f ms: %.1fx "
                "(target about 3); the first call %.2f ms, later calls %.2f ms (%.1fx); a one-word command %.2f ms\n\n",
                kind.name, bytes, median(settled), empty_shown, rounds, c, p, p > 0 ? c / p : 0.0, median(first),
                median(later), p > 0 ? median(later) / p : 0.0, median(trivial));
  }
  return 0;
}
