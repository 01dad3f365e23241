#include "platform/linux/gtk/view_scheme.hpp"

#include <memory>

#include <libsoup/soup.h>

namespace pelkora {

namespace {

constexpr const char* kViewHost = "app";

struct GUriDeleter {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};

void answer_not_found(WebKitURISchemeRequest* request, const char* uri) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", uri);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void answer(WebKitURISchemeRequest* request, const AssetLookup& lookup) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const auto path = view_asset_path(uri ? uri : "");
    const auto asset = path ? lookup(*path) : std::nullopt;
    if (!asset) {
        answer_not_found(request, uri ? uri : "");
        return;
    }
    // A copy: the stream may outlive whatever the lookup pointed into, and it
    // is freed as soon as the load has read it.
    GBytes* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset->bytes.size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    const std::string mime(asset->mime);
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", kViewContentSecurityPolicy);
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // Once headers are given, WebKit takes the type from them, not from
    // set_content_type; without it a style sheet is refused as not CSS.
    soup_message_headers_replace(headers, "Content-Type", mime.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

std::string view_page_address(std::string_view label) {
    return std::string(kViewScheme) + "://" + kViewHost + "/index.html?view=" + std::string(label);
}

std::optional<std::string> view_asset_path(std::string_view uri) {
    const std::string text(uri);
    std::unique_ptr<GUri, GUriDeleter> parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
    if (!parsed) return std::nullopt;
    const char* scheme = g_uri_get_scheme(parsed.get());
    const char* host = g_uri_get_host(parsed.get());
    const char* path = g_uri_get_path(parsed.get());
    if (!scheme || g_ascii_strcasecmp(scheme, kViewScheme) != 0) return std::nullopt;
    if (!host || g_ascii_strcasecmp(host, kViewHost) != 0) return std::nullopt;
    if (g_uri_get_userinfo(parsed.get()) || g_uri_get_port(parsed.get()) != -1) return std::nullopt;
    if (!path || path[0] != '/' || path[1] == '\0') return std::nullopt;
    return std::string(path + 1);
}

void register_view_scheme(WebKitWebContext* context, AssetLookup lookup) {
    webkit_web_context_register_uri_scheme(
        context, kViewScheme,
        [](WebKitURISchemeRequest* request, gpointer data) {
            answer(request, *static_cast<AssetLookup*>(data));
        },
        new AssetLookup(std::move(lookup)),
        [](gpointer data) { delete static_cast<AssetLookup*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure, so the page counts as a secure context. Module scripts load
    // from the same origin, so the scheme needs no CORS registration.
    webkit_security_manager_register_uri_scheme_as_secure(security, kViewScheme);
}

}  // namespace pelkora
