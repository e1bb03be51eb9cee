// The page assets the shell serves from memory: each file of the front end's build output,
// compressed as one brotli stream, found by its exact absolute path ("/index.html").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace velto::shell {

struct Asset {
  std::string_view path;
  const uint8_t* compressed;
  size_t compressed_size;
  size_t size;  // once decompressed
};

// Entries sorted by path in byte order, so that lookup is a binary search.
struct AssetTable {
  const Asset* entries = nullptr;
  size_t count = 0;
};

// The entry for exactly this path, or null.
const Asset* find_asset(const AssetTable& table, std::string_view path);

// The asset's bytes; an error text when the stored stream is damaged.
Result<std::string> decompress_asset(const Asset& asset);

// The content type served for a path, by its extension; "application/octet-stream" otherwise.
std::string_view content_type_for(std::string_view path);

// The Content-Security-Policy served with every answer of the asset scheme (only documents
// use it): scripts, styles, fonts, images and connections only from our own scheme, nothing
// inline, no frames, objects, workers, base address or form targets.
inline constexpr std::string_view kPageContentSecurityPolicy =
    "default-src 'none'; script-src app:; style-src app:; font-src app:; img-src app:; connect-src app:; "
    "frame-src 'none'; child-src 'none'; worker-src 'none'; object-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

}  // namespace velto::shell
