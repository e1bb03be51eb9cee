// The word count and the history entry's duration and pace.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/history_entry.h"
#include "engine/word_count.h"

namespace velto::engine {
namespace {

// Each case pairs a text with its expected count. Runs are split only by Unicode White_Space:
// no-break, ideographic, line-separator, next-line and narrow no-break spaces all split.
// Zero-width space and ill-formed bytes do not split, so they stay inside a word.
TEST(WordCount, RunsBetweenUnicodeWhiteSpace) {
  const std::pair<const char*, uint64_t> cases[] = {
      {"Hello,  world", 2},
      {"ไทย", 1},
      {"", 0},
      {" \t\n\v\f\r ", 0},
      {"a\u00a0b\u3000c\u2028d\u0085e\u202Ff", 6},
      {"a\u200bb", 1},  // a zero-width space is not White_Space
      {"  lead and trail  ", 3},
      {"\xff\xfe broken", 2},  // ill-formed bytes belong to a word
  };
  // The text is streamed in quotes after a failure, so the case that failed can be seen.
  for (const auto& [text, words] : cases) EXPECT_EQ(count_words(text), words) << '"' << text << '"';
}

TEST(HistoryEntry, DurationAndPaceRoundHalvesAwayFromZero) {
  struct Case {
    double seconds;
    uint64_t words;
    const char* duration;
    uint32_t wpm;
  };
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  // Worked rows: 12 words in 5.4 s gives 133.3 wpm, stored as 133. 2.5 s rounds up to "0:03", and
  // 3 words in it give 72. A 1e-9 s dictation saturates at the largest uint32_t. Infinity
  // saturates to 2^64 − 1 seconds, shown as minutes and the 15 seconds left over.
  const Case cases[] = {
      {5.4, 12, "0:05", 133},
      {59.5, 0, "1:00", 0},
      {125.0, 10, "2:05", 5},
      {2.5, 3, "0:03", 72},
      {0.0, 12, "0:00", 0},
      {-3.0, 5, "0:00", 0},
      {0.4, 0, "0:00", 0},
      {600.0, 1, "10:00", 0},
      {0.9, 1, "0:01", 67},
      {nan, 4, "0:00", 0},
      {1e-9, 1000, "0:00", 4294967295u},
      {inf, 5, "307445734561825860:15", 0},
  };
  // The extra 999 ms must not round created_at up, so the second is truncated.
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)) +
                   std::chrono::milliseconds(999);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    const store::Entry e = dictation_entry("text", c.words, c.seconds, now);
    EXPECT_EQ(e.duration, c.duration);
    EXPECT_EQ(e.wpm, c.wpm);
    EXPECT_EQ(e.words, c.words);
    EXPECT_EQ(e.source, "Dictation");
    EXPECT_EQ(e.created_at, 1700000000u);
  }
  // A time before the epoch is clamped to 0 rather than wrapping around.
  EXPECT_EQ(unix_seconds(std::chrono::system_clock::time_point(std::chrono::seconds(-5))), 0u);
}

}  // namespace
}  // namespace velto::engine
