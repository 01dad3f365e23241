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

// Looks a file up by its path relative to the page's root ("index.html").
using AssetLookup = std::function<std::optional<Asset>(std::string_view path)>;

// The page bundled at build time.
std::optional<Asset> find_embedded_asset(std::string_view path);

}  // namespace pelkora
