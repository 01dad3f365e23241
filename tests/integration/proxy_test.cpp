// The proxy suite over libcurl, and what only this side can reach: a name
// on the local network (mDNS's .local), which this executable's own name
// lookup places on 127.0.0.2, so that nothing ever leaves the machine.

#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>

#include "gemini/curl/curl_transport.hpp"

constexpr const char* kLanHost = "printer-room.local";

// Takes the place of the C library's for libcurl's resolver thread.
extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
    using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node != nullptr && std::strcmp(node, kLanHost) == 0) {
        if (hints && hints->ai_family == AF_INET6) return EAI_NONAME;
        return real("127.0.0.2", service, hints, res);
    }
    return real(node, service, hints, res);
}

namespace pelkora {

struct ProxyFacts {
    // The CONNECT carries the tunnel's own lines, none of the request's.
    static constexpr bool tunnel_request_is_bare = true;
};

// libcurl reads the variables at each transfer.
std::unique_ptr<HttpTransport> make_transport_under_test() {
    return std::make_unique<CurlTransport>();
}

void set_variable(const char* name, const char* value) {
    setenv(name, value, 1);
}
void unset_variable(const char* name) {
    unsetenv(name);
}

}  // namespace pelkora

#include "integration/proxy_suite.hpp"

namespace pelkora {
namespace {

TEST_F(ProxyTest, ANameOnTheLocalNetworkIsAskedDirectly) {
    const std::string base =
        "http://" + std::string(kLanHost) + ":" + std::to_string(server.port()) + "/v1";
    ChatClient client(*transport, base, CallLimits{10s, 10s, 10s});
    server.push(models_response({"llama3.2"}));
    const auto models = client.list_models(kServerKey);
    ASSERT_TRUE(models.ok()) << to_run_error(models.error()).message;
    EXPECT_EQ(server.requests().at(0).header("host"),
              std::string(kLanHost) + ":" + std::to_string(server.port()));
    expect_proxy_untouched();
}

}  // namespace
}  // namespace pelkora
