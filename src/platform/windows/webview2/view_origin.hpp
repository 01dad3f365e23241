#pragma once
// Where the views' pages live under WebView2: an https origin of our own whose
// every request the web view hands to the program, so nothing is fetched
// from a network. A .localhost name never resolves beyond this machine, even
// if a request slipped past.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/assets.hpp"

namespace pelkora {

inline constexpr std::string_view kViewOrigin = "https://pelkora.localhost";

// Labels go into the page address, so they stay plain.
bool valid_view_label(std::string_view label);

// "https://pelkora.localhost/index.html?view=<label>".
std::string view_page_url(std::string_view label);

// The asset path ("index.html", "views/menu.js") that `url` asks for, or
// nothing when it is not an address under the views' origin.
std::optional<std::string> view_asset_path_of(std::string_view url);

// The answer to one request of a page, as WebView2 takes it.
struct ViewResponse {
    int status = 404;
    std::string reason;                  // "OK", "Not Found"
    std::string headers;                 // "Name: value" lines joined by CRLF
    std::span<const std::uint8_t> body;  // empty when not found
};

// Every answer carries the views' content security policy, found or not.
ViewResponse answer_view_request(std::string_view url, const AssetLookup& assets);

}  // namespace pelkora
