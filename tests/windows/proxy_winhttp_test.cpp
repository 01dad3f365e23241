// The proxy suite over WinHTTP: the cases the Linux build runs over libcurl.
// Windows takes the proxy from the system's settings, which a test cannot
// set, and Wine's WinHTTP gives an automatic-proxy session none at all; so
// the transport is opened through the proxy the variables name, as a
// machine-wide setting would give it. What goes past it is the transport's
// own choice either way.

#include <windows.h>

#include <cstdlib>
#include <string>

#include "gemini/winhttp/winhttp_transport.hpp"
#include "platform/windows/wide.hpp"

namespace pelkora {

struct ProxyFacts {
    // Wine 8's WinHTTP copies the request's headers, the key's among them,
    // into the CONNECT it sends the proxy; Windows sends the tunnel's own
    // lines only. Nothing on our side reaches that line.
    static constexpr bool tunnel_request_is_bare = false;
};

std::unique_ptr<HttpTransport> make_transport_under_test() {
    std::string proxy = std::getenv("http_proxy");
    proxy.erase(0, std::string_view("http://").size());
    return std::make_unique<WinHttpTransport>(win::widen(proxy));
}

void set_variable(const char* name, const char* value) {
    _putenv_s(name, value);
}
void unset_variable(const char* name) {
    _putenv_s(name, "");
}

}  // namespace pelkora

#include "integration/proxy_suite.hpp"
