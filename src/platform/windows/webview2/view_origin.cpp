/*
 * Gives the views' pages their addresses and answers requests for them from an asset lookup.
 * answer_view_request() has view_asset_path_of() reduce the address to an asset path, asks the
 * lookup for it, and returns the asset with 200 or an empty 404.
 */
#include "platform/windows/webview2/view_origin.hpp"

#include <cctype>

namespace pelkora {

namespace {

// Scheme and host ignore case in a URL; the path behind them keeps its case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto a = static_cast<unsigned char>(text[i]);
        const auto b = static_cast<unsigned char>(prefix[i]);
        if (std::tolower(a) != std::tolower(b)) return false;
    }
    return true;
}

}  // namespace

// view_page_url() inserts a label unescaped, so it relies on this check: none of these characters
// has a meaning in a query.
bool valid_view_label(std::string_view label) {
    if (label.empty() || label.size() > 64) return false;
    for (char c : label) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!plain) return false;
    }
    return true;
}

std::string view_page_url(std::string_view label) {
    return std::string(kViewOrigin) + "/index.html?view=" + std::string(label);
}

std::optional<std::string> view_asset_path_of(std::string_view url) {
    // The origin and its slash together: "https://pelkora.localhost.evil/",
    // a port or user information all fail here.
    const std::string root = std::string(kViewOrigin) + "/";
    if (!starts_with_ignoring_case(url, root)) return std::nullopt;
    // "/index.html?view=menu" after the origin comes out as "index.html".
    std::string_view path = url.substr(root.size());
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty()) return std::nullopt;
    return std::string(path);
}

ViewResponse answer_view_request(std::string_view url, const AssetLookup& assets) {
    ViewResponse response;
    response.headers = std::string("Content-Security-Policy: ") + kViewContentSecurityPolicy +
                       "\r\nX-Content-Type-Options: nosniff";
    const auto path = view_asset_path_of(url);
    const auto asset = path && assets ? assets(*path) : std::nullopt;
    if (!asset) {
        response.reason = "Not Found";
        return response;
    }
    response.status = 200;
    response.reason = "OK";
    response.headers += "\r\nContent-Type: " + std::string(asset->mime);
    // body is a span and owns nothing, so the asset's storage must outlive the response.
    response.body = asset->bytes;
    return response;
}

}  // namespace pelkora
