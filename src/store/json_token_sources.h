// The two token sources behind TokenStream. Internal to the store.
#pragma once

#include <memory>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "store/json_tokens.h"

namespace velto::store::json_detail {

// JSON text, lexed token by token; the text must outlive the source.
std::unique_ptr<TokenSource> text_token_source(std::string_view text);

// A parsed value, walked member by member; the value must outlive the source.
std::unique_ptr<TokenSource> value_token_source(const nlohmann::json& value);
std::unique_ptr<TokenSource> value_token_source(const nlohmann::ordered_json& value);

}  // namespace velto::store::json_detail
