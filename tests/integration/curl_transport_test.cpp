// The transport suite over libcurl, and what only this side can reach: a
// name lookup and a connection attempt, cancelled.

#include "gemini/curl/curl_transport.hpp"

#include <dlfcn.h>
#include <netdb.h>

#include <cstring>
#include <thread>

#include "fakes/unanswered_port.hpp"

// A name server that takes its time, for this one host name only: the
// executable's definition takes the place of the C library's for libcurl's
// resolver thread.
constexpr const char* kSlowHost = "slow-resolver.pelkora.test";

// Stands in for the system's lookup in this whole executable. Every host other than kSlowHost is
// passed on unchanged, so the other tests resolve as usual.
extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
    using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    // RTLD_NEXT finds the next definition after this one; calling getaddrinfo by name would only
    // recurse. A static local is initialised once, even when several threads look up at the same
    // time.
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    // The node may be null in a valid call, and strcmp must not be given null.
    if (node != nullptr && std::strcmp(node, kSlowHost) == 0) {
        // Far longer than the 1 s allowed for a cancel, so a transport that waits for its lookup
        // is caught.
        std::this_thread::sleep_for(std::chrono::seconds(6));
        return EAI_NONAME;
    }
    return real(node, service, hints, res);
}

namespace pelkora {

using TransportUnderTest = CurlTransport;

struct TransportFacts {
    static constexpr bool takes_unasked_interim_head = true;
    static constexpr bool hands_out_chunked_pieces_at_once = true;
    // A cancelled wait leaves the transfer as it was.
    static constexpr bool cancel_ends_the_exchange = false;
    // The queue fills up to its limit, and the write that crosses it lands whole.
    static constexpr std::size_t largest_piece = CurlTransport::queue_limit + 64 * 1024;
};

}  // namespace pelkora

#include "integration/transport_suite.hpp"

namespace pelkora {
namespace {

TEST_F(TransportTest, CancellationEndsTheNameLookupAndTheConnectionAttempt) {
    test::UnansweredPort unanswered;
    // The exchange is destroyed inside each wait: that must not wait for the
    // name lookup either.
    const auto resolving = cancel_during([&](const CancelSignal& cancel) {
        auto exchange = transport.start(get(std::string("http://") + kSlowHost + "/x"));
        return std::holds_alternative<HttpCancelled>(exchange->wait_head(in(60s), &cancel));
    });
    const auto connecting = cancel_during([&](const CancelSignal& cancel) {
        auto exchange = transport.start(get(unanswered.origin() + "/x"));
        return std::holds_alternative<HttpCancelled>(exchange->wait_head(in(60s), &cancel));
    });
    expect_prompt("resolving", resolving);
    expect_prompt("connecting", connecting);
}

}  // namespace
}  // namespace pelkora
