// The history reader on any bytes: no crash, no sanitizer report, and every accepted list writes
// back to a text that reads to the same entries.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "store/entry_json.h"

using namespace velto::store;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto list = deserialize_history(text)) {
    const std::string written = serialize_history(*list);
    auto back = deserialize_history(written);
    if (!back || !(*back == *list)) {
      std::fprintf(stderr, "round trip broken: %s\n", written.c_str());
      std::abort();
    }
  }
  if (auto e = deserialize_entry(text)) {
    auto back = deserialize_entry(serialize_entry(*e));
    if (!back || !(*back == *e)) std::abort();
  }
  return 0;
}
