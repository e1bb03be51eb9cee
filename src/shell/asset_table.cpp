/*
 * Looks up, unpacks and types the in-memory page assets: find_asset binary-searches the sorted
 * table, decompress_asset turns a found entry's brotli stream into its bytes, and content_type_for
 * picks the type served with them.
 */
#include "shell/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>

namespace velto::shell {

const Asset* find_asset(const AssetTable& table, std::string_view path) {
  const Asset* end = table.entries + table.count;
  // The comparison finds entries only because the table is sorted by path in byte order.
  const Asset* it = std::lower_bound(table.entries, end, path,
                                     [](const Asset& a, std::string_view p) { return a.path < p; });
  return it != end && it->path == path ? it : nullptr;
}

Result<std::string> decompress_asset(const Asset& asset) {
  std::string out(asset.size, '\0');
  size_t out_size = out.size();
  // One extra byte of room tells a stream longer than recorded from one of the right length.
  out.resize(out_size + 1);
  size_t room = out.size();
  const auto rc = BrotliDecoderDecompress(asset.compressed_size, asset.compressed, &room,
                                          reinterpret_cast<uint8_t*>(out.data()));
  // A stream that fills the extra byte, or stops short of the recorded size, leaves room unequal
  // to out_size and counts as damaged.
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || room != out_size)
    return err("asset " + std::string(asset.path) + ": damaged brotli stream");
  out.resize(out_size);
  return out;
}

std::string_view content_type_for(std::string_view path) {
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html"},    {".js", "text/javascript"}, {".css", "text/css"},          {".woff2", "font/woff2"},
      {".svg", "image/svg+xml"}, {".png", "image/png"},      {".json", "application/json"},
  };
  for (const auto& t : kTypes)
    if (path.size() > t.ext.size() && path.ends_with(t.ext)) return t.type;
  return "application/octet-stream";
}

}  // namespace velto::shell
