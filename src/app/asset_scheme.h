#pragma once
// Answers the web view's requests for the app's own origin from an asset source.

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "assets/asset_server.h"

namespace nvt {

// Request URI to an answer, or an error text.
using AssetSource = std::function<std::variant<assets::Answer, std::string>(std::string_view uri)>;

// The built-in asset table.
AssetSource builtin_assets();

// Registers the app's scheme on `context`, answered by `source`; the scheme is marked
// secure and CORS-enabled so module scripts load from it.
void register_asset_scheme(WebKitWebContext* context, AssetSource source);

}  // namespace nvt
