// Time per call of the rule-based clean-up on a 1,000-word dictation (target: under 1 ms).
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "polish/heuristic.h"

namespace {

// Speech-like text: fillers, filler pairs, stutters, sentence ends, a few non-ASCII words.
std::string dictation(size_t words, bool ascii_only) {
  // The word lists are cycled: 37 English words and 25 mixed ones, with doubled words and fillers
  // placed next to each other.
  static constexpr std::string_view kAscii[] = {
      "um",      "so",   "i",    "think", "we", "we",    "should", "you",   "know,", "go",   "to",     "the",    "the",
      "market.", "uh",   "it's", "kind",  "of", "far",   "but",    "i'm",   "fine",  "with", "that,",  "right?", "well",
      "I",       "mean", "the",  "plan",  "is", "good!", "hmm",    "let's", "see",   "3",    "apples."};
  static constexpr std::string_view kMixed[] = {
      "um",     "so", "i",     "think",   "café", "über", "we",   "should", "go.", "สวัสดี",   "ครับ", "the", "the",
      "straße", "uh", "naïve", "résumé.", "ΟΔΟΣ", "οδος", "fine", "—",      "ok?", "日本語", "you", "know"};
  std::string text;
  size_t i = 0;
  // i and n advance together, so word n is list[n % size]: 1000 words are 27 English cycles plus
  // one word, or exactly 40 mixed cycles.
  for (size_t n = 0; n < words; ++n, ++i) {
    if (!text.empty()) text.push_back(' ');
    if (ascii_only)
      text.append(kAscii[i % std::size(kAscii)]);
    else
      text.append(kMixed[i % std::size(kMixed)]);
  }
  return text;
}

void BM_PolishHeuristic_English(benchmark::State& state) {
  const std::string text = dictation(1000, true);
  // The text is built once, outside the loop, so only the clean-up is timed; DoNotOptimize keeps
  // the result so the call is not dropped.
  for (auto _ : state) benchmark::DoNotOptimize(velto::polish::polish_heuristic(text));
  state.SetLabel("1000 words");
}
// Microsecond units make the 1 ms target readable as 1000.
BENCHMARK(BM_PolishHeuristic_English)->Unit(benchmark::kMicrosecond);

void BM_PolishHeuristic_Mixed(benchmark::State& state) {
  const std::string text = dictation(1000, false);
  for (auto _ : state) benchmark::DoNotOptimize(velto::polish::polish_heuristic(text));
  state.SetLabel("1000 words, accented, Greek, Thai");
}
BENCHMARK(BM_PolishHeuristic_Mixed)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
