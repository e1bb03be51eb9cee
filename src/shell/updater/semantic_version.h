// Semantic versions ("1.4.0", "2.0.0-rc.1+build.5") and their precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::shell::updater {

struct SemanticVersion {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release
  // Build metadata is read but takes no part in precedence.
};

// None when text is not a semantic version (no leading "v", no missing parts, no leading zeros).
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence: numbers first; a pre-release sorts before its release; identifiers compare
// numerically when both are numbers, numbers before words, words by their bytes.
std::strong_ordering compare(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace velto::shell::updater
