#pragma once
// The view page and everything it loads, built into the program.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace pelkora {

struct Asset {
    std::string_view mime;
    std::span<const std::uint8_t> bytes;
};

// Sent with every page and file: no network, no frames, no plugins.
inline constexpr const char* kViewContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; "
    "img-src 'self' data:; connect-src 'none'; object-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-src 'none'";

// Looks a file up by its path relative to the page's root ("index.html").
using AssetLookup = std::function<std::optional<Asset>(std::string_view path)>;

// The page bundled at build time.
std::optional<Asset> find_embedded_asset(std::string_view path);

}  // namespace pelkora
