// The history entry that a dictation with text leaves behind.
//
//   store::Entry e = dictation_entry("hello there", 2, 5.4, now);   // "0:05", 22 wpm
//
// Pure; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/records.h"

namespace velto::engine {

// Seconds rounded half away from zero (negative and NaN give 0, huge values saturate), written
// as minutes without padding, ":", and two-digit seconds: 125.0 gives "2:05".
std::string duration_text(double seconds);

// words / (seconds / 60), rounded half away from zero and limited to 0..4294967295; 0 when
// seconds is not above 0.
uint32_t words_per_minute(uint64_t words, double seconds);

// Whole seconds since 1970 of a system-clock reading; 0 before 1970.
uint64_t unix_seconds(std::chrono::system_clock::time_point t);

// An entry with source "Dictation".
store::Entry dictation_entry(std::string_view text, uint64_t words, double seconds,
                             std::chrono::system_clock::time_point now);

}  // namespace velto::engine
