/*
 * Formats byte counts and durations for the updater's texts in the largest whole unit.
 */
#include "shell/updater/quantity_text.h"

namespace velto::shell::updater {

std::string size_text(uint64_t bytes) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  // Only exact nonzero multiples of 1 MiB get that unit: 268435456 gives "256 MiB", while 1000 and
  // 0 stay in bytes.
  return bytes % kMiB == 0 && bytes > 0 ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes) + " bytes";
}

std::string span_text(std::chrono::milliseconds span) {
  using namespace std::chrono;
  // 90000 ms is not a whole number of minutes, so it gives "90 s"; 1500 ms gives "1500 ms".
  if (span >= minutes(1) && span % minutes(1) == milliseconds(0)) {
    const auto n = duration_cast<minutes>(span).count();
    return std::to_string(n) + (n == 1 ? " minute" : " minutes");
  }
  if (span % seconds(1) == milliseconds(0)) return std::to_string(duration_cast<seconds>(span).count()) + " s";
  return std::to_string(span.count()) + " ms";
}

}  // namespace velto::shell::updater
