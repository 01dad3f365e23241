#pragma once
// The views' own URI scheme: pelkora://app/<path> is answered from an
// AssetLookup, with the views' content security policy as a response header.
// Nothing else is served.

#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "platform/assets.hpp"

namespace pelkora {

inline constexpr const char* kViewScheme = "pelkora";

// "pelkora://app/index.html?view=<label>".
std::string view_page_address(std::string_view label);

// The asset path ("index.html", "views/menu.js") that `uri` asks for, or
// nothing when the address is not under pelkora://app/.
std::optional<std::string> view_asset_path(std::string_view uri);

// Registers the scheme on `context` as secure; must run
// before the context loads anything.
void register_view_scheme(WebKitWebContext* context, AssetLookup lookup);

}  // namespace pelkora
