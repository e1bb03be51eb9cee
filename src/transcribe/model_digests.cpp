/*
 * Holds the digests a downloaded model may match: a fixed published table, followed by entries
 * parsed from a build setting, combined once on the first call to accepted_model_digests. Lookups
 * scan the table linearly, matching the name exactly and the hex digest in any case.
 */
#include "transcribe/model_digests.h"

#include <algorithm>
#include <cctype>

#include "base/build_config.h"

namespace velto::transcribe {
namespace {

constexpr ModelDigest kPublished[] = {
    {"tiny", "bd577a113a864445d4c299885e0cb97d4ba92b5f"},     {"base", "465707469ff3a37a2b9b8d8f89f2f99de7299dac"},
    {"small", "55356645c2b361a969dfd0ef2c5a50d530afd8d5"},    {"medium", "fd9727b6e1217c2f614f9b698455c4ffd82463b4"},
    {"large-v3", "ad82bf6a9043ceed055076d0fd39f5f186ff8062"},
};

// Exactly 40 hex digits of either case; spaces around the digest are trimmed before this check.
bool is_sha1_hex(std::string_view s) {
  return s.size() == 40 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c); });
}

bool same_hex(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

std::span<const ModelDigest> published_model_digests() { return kPublished; }

// Example: "tiny = <40 hex digits>;junk;x=12" yields one entry, "tiny" with that digest; "junk"
// has no '=', and "12" is not 40 hex digits.
std::vector<ModelDigest> parse_model_digests(std::string_view setting) {
  std::vector<ModelDigest> out;
  while (!setting.empty()) {
    // With no ';' left, find gives npos, so the entry is the rest of the string.
    const size_t end = std::min(setting.find(';'), setting.size());
    const std::string_view entry = setting.substr(0, end);
    // Drops the entry and its ';'; the min stops at the end when the entry had no ';'.
    setting.remove_prefix(std::min(end + 1, setting.size()));
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = trimmed(entry.substr(0, eq));
    const std::string_view sha1 = trimmed(entry.substr(eq + 1));
    if (name.empty() || !is_sha1_hex(sha1)) continue;
    out.push_back({name, sha1});
  }
  return out;
}

// A function-local static is initialized once even when first calls come from several threads at
// once; every later call returns the same vector.
std::span<const ModelDigest> accepted_model_digests() {
  // The setting is a string constant of the program, so the views stay valid.
  static const std::vector<ModelDigest> all = [] {
    std::vector<ModelDigest> v(std::begin(kPublished), std::end(kPublished));
    for (const ModelDigest& d : parse_model_digests(kModelExtraDigests)) v.push_back(d);
    return v;
  }();
  return all;
}

bool is_known_model(std::span<const ModelDigest> digests, std::string_view name) {
  return std::any_of(digests.begin(), digests.end(), [&](const ModelDigest& d) { return d.name == name; });
}

// Several entries may share a name; any one with a matching digest accepts the file.
bool digest_accepted(std::span<const ModelDigest> digests, std::string_view name, std::string_view sha1) {
  return std::any_of(digests.begin(), digests.end(),
                     [&](const ModelDigest& d) { return d.name == name && same_hex(d.sha1, sha1); });
}

}  // namespace velto::transcribe
