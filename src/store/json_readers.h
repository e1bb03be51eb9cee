// The store's record readers and writers over the shared token stream. Internal to the store.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "store/json_layout.h"
#include "store/json_tokens.h"
#include "store/json_writer.h"
#include "store/records.h"

namespace velto::store::json_detail {

Result<ThemePrefs> read_theme_prefs(TokenStream& ts);
Result<RemoteTranscribe> read_remote_transcribe(TokenStream& ts);
Result<PolishMode> read_polish_mode(TokenStream& ts);
Result<PolishSettings> read_polish_settings(TokenStream& ts);

void write_theme_prefs(JsonWriter& w, const ThemePrefs& t);
void write_remote_transcribe(JsonWriter& w, const RemoteTranscribe& r);
void write_polish_settings(JsonWriter& w, const PolishSettings& p);

// A whole text: the value, then nothing but white space.
template <class T>
Result<T> read_whole_text(std::string_view text, Result<T> (*reader)(TokenStream&)) {
  TokenStream ts = TokenStream::from_text(text);
  auto r = reader(ts);
  if (!r) return r;
  VELTO_TRY_VOID(ts.expect_end());
  return r;
}

template <class T, class J>
Result<T> read_value(const J& value, Result<T> (*reader)(TokenStream&)) {
  TokenStream ts = TokenStream::from_value(value);
  return reader(ts);
}

}  // namespace velto::store::json_detail
