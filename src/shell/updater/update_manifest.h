// The update manifest the maker's server publishes at ".../updates/latest.json":
//   {"version": "0.2.0", "notes": "...", "pub_date": "2025-01-01T00:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://.../velto.tar.gz", "signature": "<base64>"}}}
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velto::shell::updater {

struct PlatformPackage {
  std::string url;
  std::string signature;  // base64 of the package's ".minisig" file
};

struct UpdateManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, PlatformPackage, std::less<>> platforms;
};

// Fails with "updater: the update manifest is unreadable: " and what is wrong with it.
Result<UpdateManifest> parse_update_manifest(std::string_view json_text);

}  // namespace velto::shell::updater
