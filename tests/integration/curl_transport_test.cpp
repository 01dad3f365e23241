// The curl transport on its own: framing, bounded buffering, refusals,
// deadlines, cancellation in every phase and concurrent use.

#include "gemini/curl/curl_transport.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <thread>

#include "fakes/gemini_stand_in.hpp"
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
namespace {

using namespace std::chrono_literals;
using test::body_response;
using test::Framing;
using test::GeminiStandIn;
using test::Piece;
using test::ScriptedResponse;
using Steady = std::chrono::steady_clock;

// Turns a duration into a point in time, counted from the moment of the call, so each wait needs a
// fresh one.
Deadline in(std::chrono::milliseconds d) {
    return Steady::now() + d;
}

HttpRequest get(const std::string& url) {
    return HttpRequest{"GET", url, {}, {}};
}

struct Body {
    std::string bytes;
    std::size_t largest_chunk = 0;
    // Stays false when reading stopped for another reason, such as a failure or a deadline, so a
    // partial body can be told from a whole one.
    bool ended = false;
};

Body read_body(HttpExchange& exchange) {
    Body body;
    for (;;) {
        // The 5 s start anew for every chunk, so they limit silence and not the length of the
        // whole body.
        ChunkWait wait = exchange.next_chunk(in(5s), nullptr);
        if (auto* chunk = std::get_if<HttpChunk>(&wait)) {
            body.largest_chunk = std::max(body.largest_chunk, chunk->bytes.size());
            body.bytes += chunk->bytes;
            continue;
        }
        body.ended = std::holds_alternative<HttpEnd>(wait);
        return body;
    }
}

class CurlTransportTest : public ::testing::Test {
protected:
    GeminiStandIn server;
    CurlTransport transport;
    // Needs server.base(), so it has to stay below the server.
    std::string url = server.base() + "/x";
};

TEST_F(CurlTransportTest, EveryFramingDeliversTheWholeBody) {
    for (Framing framing : {Framing::content_length, Framing::chunked, Framing::until_close}) {
        ScriptedResponse r = body_response(404, {});
        r.interim_continue = true;  // never taken for the head
        r.framing = framing;
        // The empty piece must not end the body. The first three give 2 + 0 + 4 bytes, since é
        // takes two, and "xyz" repeated 1000 times adds 3000.
        r.body = {{"ab"}, {"", 1ms}, {"cdé", 5ms}, {"xyz", 0ms, 1000}};
        server.push(r);

        auto exchange = transport.start(get(url));
        HeadWait head = exchange->wait_head(in(5s), nullptr);
        ASSERT_TRUE(std::holds_alternative<HttpHead>(head));
        // An error status still arrives as a head with a body; HttpFailure is kept for exchanges
        // that broke down.
        EXPECT_EQ(std::get<HttpHead>(head).status, 404);
        Body body = read_body(*exchange);
        EXPECT_TRUE(body.ended);
        EXPECT_EQ(body.bytes.substr(0, 6), "abcdé");
        EXPECT_EQ(body.bytes.size(), 6u + 3000u);
    }
}

TEST_F(CurlTransportTest, ALargeBodyIsHandedOutInBoundedPieces) {
    ScriptedResponse big = body_response(200, {});
    // 160 pieces of 64 KiB each.
    big.body = {{std::string(64 * 1024, 'x'), 0ms, 160}};  // 10 MiB
    server.push(big);

    auto exchange = transport.start(get(url));
    ASSERT_TRUE(std::holds_alternative<HttpHead>(exchange->wait_head(in(5s), nullptr)));
    // Let the server run ahead of the reader, so only the pause holds it back.
    std::this_thread::sleep_for(200ms);
    Body body = read_body(*exchange);

    EXPECT_TRUE(body.ended);
    EXPECT_EQ(body.bytes.size(), 10u * 1024 * 1024);
    // A chunk may exceed the queue's limit by at most 64 KiB. Handing out everything that arrived
    // during the sleep in one piece could break this bound.
    EXPECT_LE(body.largest_chunk, CurlTransport::queue_limit + 64 * 1024);
}

TEST_F(CurlTransportTest, SendsHeadersAndBodyAsGivenWithoutExpect) {
    server.push(body_response(200, "ok"));
    const std::string body(2 * 1024 * 1024, 'b');  // big enough for curl to ask for 100-continue

    // libcurl reads a header line with nothing after its colon as an order to leave that header
    // out, so an empty value needs different handling to be sent at all.
    auto exchange =
        transport.start(HttpRequest{"POST", url, {{"X-One", "1"}, {"x-empty", ""}}, body});
    ASSERT_TRUE(std::holds_alternative<HttpHead>(exchange->wait_head(in(5s), nullptr)));
    EXPECT_EQ(read_body(*exchange).bytes, "ok");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1beta/x");
    EXPECT_EQ(requests[0].header("x-one"), "1");
    // Present but empty, which differs from the missing header checked next.
    EXPECT_EQ(requests[0].header("x-empty"), "");
    EXPECT_EQ(requests[0].header("expect"), std::nullopt);
    EXPECT_EQ(requests[0].body, body);
}

TEST_F(CurlTransportTest, RequestsThatCannotBeSentFailAtTheFirstWait) {
    const std::vector<HttpRequest> refused = {
        get("not a url"),
        get("ftp://127.0.0.1:" + std::to_string(server.port()) + "/x"),
        get("file:///etc/hostname"),
        HttpRequest{"GET", url, {{"x-a", "1\r\nx-b: 2"}}, {}},
        HttpRequest{"DELETE", url, {}, {}},
    };
    for (const HttpRequest& request : refused) {
        // start() itself reports no error; the refusal comes out of the first wait.
        auto exchange = transport.start(request);
        HeadWait head = exchange->wait_head(in(2s), nullptr);
        ASSERT_TRUE(std::holds_alternative<HttpFailure>(head)) << request.url;
        EXPECT_FALSE(std::get<HttpFailure>(head).timeout);
    }
    // Leaves time for a stray connection to be counted before checking that there was none.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server.connections(), 0u);
}

TEST_F(CurlTransportTest, DeadlinesEndEachWait) {
    ScriptedResponse late = body_response(200, "late");
    late.head_delay = 5s;
    ScriptedResponse stalls = body_response(200, "a");
    stalls.stall = 5s;
    server.push(late);
    server.push(stalls);

    auto first = transport.start(get(url));
    EXPECT_TRUE(std::holds_alternative<HttpDeadline>(first->wait_head(in(200ms), nullptr)));
    first.reset();
    auto second = transport.start(get(url));
    ASSERT_TRUE(std::holds_alternative<HttpHead>(second->wait_head(in(5s), nullptr)));
    ChunkWait chunk = second->next_chunk(in(5s), nullptr);
    ASSERT_TRUE(std::holds_alternative<HttpChunk>(chunk));
    // The head and one chunk came in time, so this shows that a later wait obeys its own deadline
    // too.
    EXPECT_TRUE(std::holds_alternative<HttpDeadline>(second->next_chunk(in(200ms), nullptr)));
}

// Fires after the exchange had time to settle into its wait; returns the
// time it took the wait to come back after the signal.
template <class Wait>
std::chrono::nanoseconds cancel_latency(Wait wait) {
    // Declared before the future, whose thread holds a reference to it.
    CancelSignal cancel;
    auto fired = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(150ms);
        const auto at = Steady::now();
        cancel.fire();
        return at;
    });
    const bool cancelled = wait(cancel);
    const auto returned = Steady::now();
    // A wait that ended early for some other reason would give a small or even negative time and
    // pass the callers' bounds, so the result is checked as well.
    EXPECT_TRUE(cancelled);
    return returned - fired.get();
}

TEST_F(CurlTransportTest, CancellationEndsTheWaitInEveryPhase) {
    test::UnansweredPort unanswered;
    ScriptedResponse late = body_response(200, "late");
    late.head_delay = 10s;
    ScriptedResponse stalls = body_response(200, "a");
    stalls.stall = 10s;
    // Used in this order by the head and streaming phases below. The two phases before them do not
    // reach this server, so they use up no answer.
    server.push(late);
    server.push(stalls);

    // The exchange is destroyed inside each wait: that must not wait for the
    // name lookup either.
    const auto resolving = cancel_latency([&](const CancelSignal& cancel) {
        // The exchange is destroyed before the lambda returns, so its clean-up counts in the
        // measured time. The lookup takes 6 s, well past the bound.
        auto exchange = transport.start(get(std::string("http://") + kSlowHost + "/x"));
        return std::holds_alternative<HttpCancelled>(exchange->wait_head(in(60s), &cancel));
    });
    const auto connecting = cancel_latency([&](const CancelSignal& cancel) {
        auto exchange = transport.start(get(unanswered.origin() + "/x"));
        return std::holds_alternative<HttpCancelled>(exchange->wait_head(in(60s), &cancel));
    });
    const auto head = cancel_latency([&](const CancelSignal& cancel) {
        auto exchange = transport.start(get(url));
        return std::holds_alternative<HttpCancelled>(exchange->wait_head(in(60s), &cancel));
    });
    const auto streaming = cancel_latency([&](const CancelSignal& cancel) {
        auto exchange = transport.start(get(url));
        // The head and the first chunk have to arrive before the signal fires at 150 ms. Otherwise
        // this returns false and the phase counts as not cancelled.
        if (!std::holds_alternative<HttpHead>(exchange->wait_head(in(5s), &cancel))) return false;
        if (!std::holds_alternative<HttpChunk>(exchange->next_chunk(in(5s), &cancel))) return false;
        return std::holds_alternative<HttpCancelled>(exchange->next_chunk(in(60s), &cancel));
    });

    // Generous bounds for a loaded machine; the benchmark measures the real figure.
    EXPECT_LT(resolving, 1s);
    EXPECT_LT(connecting, 1s);
    EXPECT_LT(head, 1s);
    EXPECT_LT(streaming, 1s);
}

TEST_F(CurlTransportTest, ASignalFiredBeforeTheWaitWinsAtOnce) {
    server.push(body_response(200, "a"));
    CancelSignal cancel;
    // Fired before the exchange even starts. Although an answer is ready, the wait must report the
    // cancel and not the head.
    cancel.fire();
    auto exchange = transport.start(get(url));
    EXPECT_TRUE(std::holds_alternative<HttpCancelled>(exchange->wait_head(in(5s), &cancel)));
}

TEST_F(CurlTransportTest, RefusedConnectionIsAFailureNotATimeout) {
    std::string gone;
    {
        // Gone at the end of the block, so its port then refuses connections.
        GeminiStandIn closed;
        gone = closed.base();
    }
    auto exchange = transport.start(get(gone));
    HeadWait head = exchange->wait_head(in(5s), nullptr);
    ASSERT_TRUE(std::holds_alternative<HttpFailure>(head));
    EXPECT_FALSE(std::get<HttpFailure>(head).timeout);
}

TEST_F(CurlTransportTest, SeveralThreadsShareOneTransport) {
    constexpr int threads = 4, rounds = 5;
    // All twenty answers are alike, so it does not matter which thread gets which.
    for (int i = 0; i < threads * rounds; ++i) server.push(body_response(200, "body"));

    std::vector<std::future<int>> workers;
    for (int t = 0; t < threads; ++t) {
        workers.push_back(std::async(std::launch::async, [&] {
            int good = 0;
            for (int r = 0; r < rounds; ++r) {
                // Destroyed at the end of each round, which releases its connection before the
                // next round starts.
                auto exchange = transport.start(get(url));
                if (!std::holds_alternative<HttpHead>(exchange->wait_head(in(10s), nullptr)))
                    continue;
                Body body = read_body(*exchange);
                // Adds one only for a body that is complete and correct. Any failed round leaves
                // the final sum below 20.
                good += body.ended && body.bytes == "body";
            }
            return good;
        }));
    }
    int good = 0;
    // get() also waits for the worker, so the total is complete before it is checked.
    for (auto& w : workers) good += w.get();
    EXPECT_EQ(good, threads * rounds);
}

}  // namespace
}  // namespace pelkora
