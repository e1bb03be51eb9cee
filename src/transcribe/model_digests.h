// Which model files a download may keep: the SHA-1 digests of the models the pages offer, as
// whisper.cpp's own model list publishes them, and any the build adds for its test repository.
//
//   auto digests = accepted_model_digests();
//   if (!is_known_model(digests, "base")) ...;            // no download is started for it
//   if (!digest_accepted(digests, "base", hex)) ...;      // the file is refused and removed
//
// Immutable after start; safe from any thread.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace velto::transcribe {

struct ModelDigest {
  std::string_view name;  // "base"
  std::string_view sha1;  // 40 lower-case hex digits
};

// tiny, base, small, medium and large-v3 with their published digests.
std::span<const ModelDigest> published_model_digests();
// The published ones, then the entries of the build setting VELTO_MODEL_EXTRA_SHA1 ("NAME=SHA1"
// separated by ";"), which is empty in shipped builds. Malformed entries are skipped.
std::span<const ModelDigest> accepted_model_digests();
// The entries of such a setting, as views into it; a name may appear more than once.
std::vector<ModelDigest> parse_model_digests(std::string_view setting);

bool is_known_model(std::span<const ModelDigest> digests, std::string_view name);
// True when the table lists this digest (any case of hex digits) for the name.
bool digest_accepted(std::span<const ModelDigest> digests, std::string_view name, std::string_view sha1);

}  // namespace velto::transcribe
