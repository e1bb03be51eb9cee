/*
 * Turns the update manifest's JSON into an UpdateManifest, checking each field's type and that
 * version is a semantic version, and answers the first problem found as an unreadable-manifest
 * error.
 */
#include "shell/updater/update_manifest.h"

#include <nlohmann/json.hpp>

#include "shell/updater/semantic_version.h"

namespace velto::shell::updater {

namespace {

Error unreadable(std::string_view why) {
  return err("updater: the update manifest is unreadable: " + std::string(why));
}

}  // namespace

Result<UpdateManifest> parse_update_manifest(std::string_view json_text) {
  // With exceptions off, malformed JSON yields a discarded value instead of throwing, which the
  // next line turns into an error.
  const auto doc = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return unreadable("not JSON");
  if (!doc.is_object()) return unreadable("not a JSON object");

  UpdateManifest m;
  const auto version = doc.find("version");
  if (version == doc.end() || !version->is_string()) return unreadable("\"version\" is missing or not a string");
  m.version = version->get<std::string>();
  if (!parse_semantic_version(m.version)) return unreadable("\"version\" is not a semantic version");

  for (auto [key, out] : {std::pair{"notes", &m.notes}, std::pair{"pub_date", &m.pub_date}}) {
    const auto it = doc.find(key);
    // A missing or null notes or pub_date leaves the optional empty; only a value of another type
    // is refused.
    if (it == doc.end() || it->is_null()) continue;
    if (!it->is_string()) return unreadable("\"" + std::string(key) + "\" is not a string");
    *out = it->get<std::string>();
  }

  const auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return unreadable("\"platforms\" is missing or not an object");
  for (const auto& [target, entry] : platforms->items()) {
    // Every platform entry must be an object with a string url and signature, not only the one for
    // this build; other keys inside it are ignored.
    if (!entry.is_object()) return unreadable("the platform " + target + " is not an object");
    const auto url = entry.find("url");
    const auto signature = entry.find("signature");
    if (url == entry.end() || !url->is_string() || signature == entry.end() || !signature->is_string())
      return unreadable("the platform " + target + " lacks its \"url\" or \"signature\"");
    m.platforms.emplace(target, PlatformPackage{url->get<std::string>(), signature->get<std::string>()});
  }
  return m;
}

}  // namespace velto::shell::updater
