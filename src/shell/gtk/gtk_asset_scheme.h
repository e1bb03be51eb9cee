// Serves the asset table to the webviews under app://localhost/, decompressing on each request.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/asset_table.h"

namespace velto::shell {

inline constexpr const char* kAssetScheme = "app";
inline constexpr const char* kAssetOrigin = "app://localhost";

// The table must outlive the context (it is the program's constant data).
void register_asset_scheme(WebKitWebContext* context, const AssetTable* assets);

// Whether uri is a document of our own origin ("app://localhost/...").
bool is_own_origin(const char* uri);

}  // namespace velto::shell
