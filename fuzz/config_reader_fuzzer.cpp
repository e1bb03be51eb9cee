// The settings readers on any bytes: no crash, no sanitizer report, and every accepted text writes
// back (in both layouts) to a text that reads to the same record, by both readers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/config_json.h"
#include "store/polish_settings_json.h"
#include "store/theme_prefs_json.h"

using namespace velto::store;

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "round trip broken: %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto c = deserialize_config(text)) {
    for (JsonLayout layout : {JsonLayout::Compact, JsonLayout::Pretty}) {
      auto written = serialize_config(*c, layout);
      if (!written) fail("write", written.error());
      auto back = deserialize_config(*written);
      if (!back) fail("text reader", back.error());
      if (!(*back == *c)) fail("text reader", *written);
      auto value = nlohmann::json::parse(*written, nullptr, false);
      auto from_value = deserialize_config_value(value);
      if (!from_value || !(*from_value == *c)) fail("value reader", *written);
    }
  }

  // The value reader on whatever nlohmann makes of the bytes: any outcome but a crash is fine.
  auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
  if (!parsed.is_discarded()) (void)deserialize_config_value(parsed);

  if (auto t = deserialize_theme_prefs(text)) {
    auto back = deserialize_theme_prefs(serialize_theme_prefs(*t, JsonLayout::Pretty));
    if (!back || !(*back == *t)) fail("theme", text);
  }
  if (auto m = deserialize_polish_mode(text)) {
    auto back = deserialize_polish_mode(serialize_polish_mode(*m));
    if (!back || *back != *m) fail("mode", text);
  }
  return 0;
}
