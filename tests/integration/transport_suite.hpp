#pragma once
// A transport on its own against the local stand-in: streaming, framing,
// bounded buffering, refusals, deadlines, cancellation and concurrent use.
// Included once per transport by a *_test.cpp that first names it
// `TransportUnderTest` and says in `TransportFacts` what the cases may expect
// of it, so every platform runs the same cases.

#include <gtest/gtest.h>

#include <future>
#include <iostream>
#include <thread>

#include "fakes/gemini_stand_in.hpp"

namespace pelkora {
namespace {

using namespace std::chrono_literals;
using test::body_response;
using test::Framing;
using test::GeminiStandIn;
using test::Piece;
using test::ScriptedResponse;
using Steady = std::chrono::steady_clock;

Deadline in(std::chrono::milliseconds d) {
    return Steady::now() + d;
}

HttpRequest get(const std::string& url) {
    return HttpRequest{"GET", url, {}, {}};
}

struct Body {
    std::string bytes;
    std::size_t largest_chunk = 0;
    bool ended = false;
    std::string failure;  // the message when it ended in a failure
};

Body read_body(HttpExchange& exchange) {
    Body body;
    for (;;) {
        ChunkWait wait = exchange.next_chunk(in(10s), nullptr);
        if (auto* chunk = std::get_if<HttpChunk>(&wait)) {
            body.largest_chunk = std::max(body.largest_chunk, chunk->bytes.size());
            body.bytes += chunk->bytes;
            continue;
        }
        if (auto* failure = std::get_if<HttpFailure>(&wait)) body.failure = failure->message;
        body.ended = std::holds_alternative<HttpEnd>(wait);
        return body;
    }
}

class TransportTest : public ::testing::Test {
protected:
    // Refused before anything reaches the network.
    void expect_refused(const std::vector<HttpRequest>& requests) {
        for (const HttpRequest& request : requests) {
            auto exchange = transport.start(request);
            HeadWait head = exchange->wait_head(in(5s), nullptr);
            ASSERT_TRUE(std::holds_alternative<HttpFailure>(head)) << request.url;
            EXPECT_FALSE(std::get<HttpFailure>(head).timeout);
            EXPECT_FALSE(std::get<HttpFailure>(head).message.empty());
            EXPECT_TRUE(std::holds_alternative<HttpFailure>(exchange->next_chunk(in(1s), nullptr)));
        }
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(server.connections(), 0u);
    }

    GeminiStandIn server;
    TransportUnderTest transport;
    std::string url = server.base() + "/x";
};

TEST_F(TransportTest, StatusAndBodyComeThroughInEveryFraming) {
    const std::vector<std::pair<std::uint16_t, Framing>> cases = {
        {200, Framing::content_length}, {404, Framing::chunked},        {429, Framing::until_close},
        {500, Framing::chunked},        {503, Framing::content_length},
    };
    for (const auto& [status, framing] : cases) {
        ScriptedResponse r = body_response(status, {});
        // Never taken for the head.
        r.interim_continue = TransportFacts::takes_unasked_interim_head;
        r.framing = framing;
        r.body = {{"ab"}, {"", 1ms}, {"cdé", 5ms}, {"xyz", 0ms, 1000}};
        server.push(r);

        auto exchange = transport.start(get(url));
        HeadWait head = exchange->wait_head(in(10s), nullptr);
        ASSERT_TRUE(std::holds_alternative<HttpHead>(head)) << status;
        EXPECT_EQ(std::get<HttpHead>(head).status, status);
        Body body = read_body(*exchange);
        EXPECT_TRUE(body.ended) << status << " " << body.failure;
        EXPECT_EQ(body.bytes.substr(0, 6), "abcdé");
        EXPECT_EQ(body.bytes.size(), 6u + 3000u) << status;
        // Once ended, it stays ended.
        EXPECT_TRUE(std::holds_alternative<HttpEnd>(exchange->next_chunk(in(1s), nullptr)));
    }
}

TEST_F(TransportTest, AnEmptyBodyEndsAtOnce) {
    for (Framing framing : {Framing::content_length, Framing::chunked, Framing::until_close}) {
        ScriptedResponse r = body_response(200, {});
        r.body.clear();
        r.framing = framing;
        server.push(r);
        auto exchange = transport.start(get(url));
        ASSERT_TRUE(std::holds_alternative<HttpHead>(exchange->wait_head(in(10s), nullptr)));
        EXPECT_TRUE(std::holds_alternative<HttpEnd>(exchange->next_chunk(in(10s), nullptr)));
    }
}

// The first piece must reach the reader while the server still holds the
// rest back: the body is streamed, not collected.
TEST_F(TransportTest, PiecesArriveWhileTheBodyIsUnfinishedAndSilencePassesTheDeadline) {
    std::vector<Framing> framings = {Framing::content_length, Framing::until_close};
    if (TransportFacts::hands_out_chunked_pieces_at_once) framings.push_back(Framing::chunked);
    for (Framing framing : framings) {
        // A stand-in each: under Wine a dropped exchange keeps its connection
        // until the server speaks again, and the stand-in serves one at a time.
        GeminiStandIn stalling;
        ScriptedResponse r = body_response(200, "data: first\r\n\r\n");
        r.framing = framing;
        r.stall = 20s;
        stalling.push(r);

        auto exchange = transport.start(get(stalling.base() + "/x"));
        ASSERT_TRUE(std::holds_alternative<HttpHead>(exchange->wait_head(in(10s), nullptr)));
        ChunkWait first = exchange->next_chunk(in(10s), nullptr);
        ASSERT_TRUE(std::holds_alternative<HttpChunk>(first))
            << "framing " << static_cast<int>(framing) << ", outcome " << first.index();
        EXPECT_EQ(std::get<HttpChunk>(first).bytes, "data: first\r\n\r\n");
        ChunkWait silence = exchange->next_chunk(in(300ms), nullptr);
        EXPECT_TRUE(std::holds_alternative<HttpDeadline>(silence))
            << "framing " << static_cast<int>(framing) << ", outcome " << silence.index();
        // A passed deadline leaves the exchange usable: it can be waited on again.
        EXPECT_TRUE(std::holds_alternative<HttpDeadline>(exchange->next_chunk(in(100ms), nullptr)));
    }
}

TEST_F(TransportTest, AHeadLaterThanTheDeadlineIsADeadline) {
    ScriptedResponse late = body_response(200, "late");
    late.head_delay = 20s;
    server.push(late);

    auto exchange = transport.start(get(url));
    EXPECT_TRUE(std::holds_alternative<HttpDeadline>(exchange->wait_head(in(300ms), nullptr)));
    EXPECT_TRUE(std::holds_alternative<HttpFailure>(exchange->next_chunk(in(100ms), nullptr)));
}

TEST_F(TransportTest, ALargeBodyIsHandedOutInBoundedPieces) {
    ScriptedResponse big = body_response(200, {});
    big.body = {{std::string(64 * 1024, 'x'), 0ms, 160}};  // 10 MiB
    server.push(big);

    auto exchange = transport.start(get(url));
    ASSERT_TRUE(std::holds_alternative<HttpHead>(exchange->wait_head(in(10s), nullptr)));
    // Let the server run ahead of the reader, so only the bound holds it back.
    std::this_thread::sleep_for(200ms);
    Body body = read_body(*exchange);

    EXPECT_TRUE(body.ended) << body.failure;
    EXPECT_EQ(body.bytes.size(), 10u * 1024 * 1024);
    EXPECT_LE(body.largest_chunk, TransportFacts::largest_piece);
}

TEST_F(TransportTest, SendsMethodHeadersAndBodyAsGivenWithoutExpect) {
    server.push(body_response(200, "ok"));
    const std::string body(2 * 1024 * 1024, 'b');  // big enough for curl to ask for 100-continue

    auto exchange = transport.start(
        HttpRequest{"POST",
                    url + "?alt=sse",
                    {{"X-One", "1"}, {"x-empty", ""}, {"Content-Type", "application/json"}},
                    body});
    ASSERT_TRUE(std::holds_alternative<HttpHead>(exchange->wait_head(in(10s), nullptr)));
    EXPECT_EQ(read_body(*exchange).bytes, "ok");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1beta/x?alt=sse");
    EXPECT_EQ(requests[0].header("x-one"), "1");
    EXPECT_EQ(requests[0].header("x-empty"), "");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].header("expect"), std::nullopt);
    EXPECT_EQ(requests[0].body, body);
}

TEST_F(TransportTest, RequestsThatCannotBeSentFailAtTheFirstWait) {
    const std::string port = std::to_string(server.port());
    expect_refused({
        get("not a url"),
        get(""),
        get("ftp://127.0.0.1:" + port + "/x"),
        get("file:///etc/hostname"),
        get("file:///C:/windows/win.ini"),
        HttpRequest{"GET", url, {{"x-a", "1\r\nx-b: 2"}}, {}},
        HttpRequest{"GET", url, {{"x-a\r\nx-b", "2"}}, {}},
        HttpRequest{"GET", url, {{"", "2"}}, {}},
        HttpRequest{"DELETE", url, {}, {}},
    });
}

TEST_F(TransportTest, ConnectionsThatEndEarlyAreFailures) {
    ScriptedResponse before_head = body_response(200, "never");
    before_head.close_before_head = true;
    server.push(before_head);
    auto first = transport.start(get(url));
    HeadWait head = first->wait_head(in(10s), nullptr);
    ASSERT_TRUE(std::holds_alternative<HttpFailure>(head));
    EXPECT_FALSE(std::get<HttpFailure>(head).timeout);

    // Announces more body than it sends before closing. (A chunked body cut
    // short the same way reads as complete under Wine's WinHTTP; Windows
    // reports it as a failure.)
    ScriptedResponse mid_body = body_response(200, {});
    mid_body.body = {{"a"}, {"b"}};
    mid_body.close_after_pieces = 1;
    server.push(mid_body);
    auto exchange = transport.start(get(url));
    ASSERT_TRUE(std::holds_alternative<HttpHead>(exchange->wait_head(in(10s), nullptr)));
    Body body = read_body(*exchange);
    EXPECT_EQ(body.bytes, "a");
    EXPECT_FALSE(body.ended);
    EXPECT_FALSE(body.failure.empty());
}

TEST_F(TransportTest, RefusedConnectionIsAFailureNotATimeout) {
    std::string gone;
    {
        GeminiStandIn closed;
        gone = closed.base();
    }
    auto exchange = transport.start(get(gone));
    HeadWait head = exchange->wait_head(in(20s), nullptr);
    ASSERT_TRUE(std::holds_alternative<HttpFailure>(head));
    EXPECT_FALSE(std::get<HttpFailure>(head).timeout);
    EXPECT_FALSE(std::get<HttpFailure>(head).message.empty());
    std::cout << "refused connection: " << std::get<HttpFailure>(head).message << "\n";
}

// Fires once `ready` is set and the exchange had time to settle into its
// wait; `wait` reports whether it came back cancelled.
struct CancelRun {
    bool cancelled = false;
    std::chrono::nanoseconds latency{};  // from the signal to the wait's return
};

template <class Wait>
CancelRun cancel_during(std::future<void> ready, Wait wait) {
    CancelSignal cancel;
    auto fired = std::async(std::launch::async, [&cancel, ready = std::move(ready)] {
        ready.wait();
        std::this_thread::sleep_for(150ms);
        const auto at = Steady::now();
        cancel.fire();
        return at;
    });
    CancelRun run;
    run.cancelled = wait(cancel);
    const auto returned = Steady::now();
    run.latency = returned - fired.get();
    return run;
}

template <class Wait>
CancelRun cancel_during(Wait wait) {
    std::promise<void> now;
    now.set_value();
    return cancel_during(now.get_future(), std::move(wait));
}

// A generous bound for a loaded machine; the benchmark measures the real figure.
void expect_prompt(const char* phase, const CancelRun& run) {
    EXPECT_TRUE(run.cancelled) << phase;
    EXPECT_LT(run.latency, 1s) << phase;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(run.latency).count();
    std::cout << "cancel latency " << phase << ": " << us << " us\n";
    ::testing::Test::RecordProperty(std::string("cancel_latency_us_") + phase, std::to_string(us));
}

TEST_F(TransportTest, CancellationEndsTheWaitMidHeadAndMidBody) {
    // The server would answer only after the test's own time-out: a wait
    // that comes back cancelled was ended by the signal, nothing else. Each
    // phase has its own stand-in, as a cancelled exchange's connection may
    // linger under Wine. The exchange is destroyed inside each wait.
    GeminiStandIn late_server;
    ScriptedResponse late = body_response(200, "late");
    late.head_delay = 60s;
    late_server.push(late);
    const auto head = cancel_during(
        std::async(std::launch::async, [&] { late_server.wait_for_requests(1, 10s); }),
        [&](const CancelSignal& cancel) {
            auto exchange = transport.start(get(late_server.base() + "/x"));
            return std::holds_alternative<HttpCancelled>(exchange->wait_head(in(120s), &cancel));
        });

    ScriptedResponse stalls = body_response(200, "a");
    stalls.stall = 60s;
    server.push(stalls);
    std::promise<void> got_chunk;
    const auto body = cancel_during(got_chunk.get_future(), [&](const CancelSignal& cancel) {
        auto exchange = transport.start(get(url));
        const bool started =
            std::holds_alternative<HttpHead>(exchange->wait_head(in(10s), &cancel)) &&
            std::holds_alternative<HttpChunk>(exchange->next_chunk(in(10s), &cancel));
        got_chunk.set_value();
        if (!started) return false;
        const bool cancelled =
            std::holds_alternative<HttpCancelled>(exchange->next_chunk(in(120s), &cancel));
        if (!TransportFacts::cancel_ends_the_exchange) return cancelled;
        // Cancelled for good: the handle is gone.
        return cancelled &&
               std::holds_alternative<HttpFailure>(exchange->next_chunk(in(1s), nullptr));
    });

    expect_prompt("head", head);
    expect_prompt("body", body);
}

TEST_F(TransportTest, ASignalFiredBeforeTheWaitWinsAtOnce) {
    server.push(body_response(200, "a"));
    CancelSignal cancel;
    cancel.fire();
    auto exchange = transport.start(get(url));
    EXPECT_TRUE(std::holds_alternative<HttpCancelled>(exchange->wait_head(in(10s), &cancel)));
}

TEST_F(TransportTest, DroppingAnExchangeMidCallLeavesTheTransportUsable) {
    ScriptedResponse stalls = body_response(200, "a");
    stalls.stall = 20s;
    server.push(stalls);
    {
        auto exchange = transport.start(get(url));
        ASSERT_TRUE(std::holds_alternative<HttpHead>(exchange->wait_head(in(10s), nullptr)));
        // Dropped with a read under way.
        EXPECT_TRUE(std::holds_alternative<HttpChunk>(exchange->next_chunk(in(10s), nullptr)));
        EXPECT_TRUE(std::holds_alternative<HttpDeadline>(exchange->next_chunk(in(100ms), nullptr)));
    }
    GeminiStandIn other;  // the first may still hold the dropped connection
    other.push(body_response(200, "next"));
    auto next = transport.start(get(other.base() + "/x"));
    ASSERT_TRUE(std::holds_alternative<HttpHead>(next->wait_head(in(10s), nullptr)));
    EXPECT_EQ(read_body(*next).bytes, "next");
}

TEST_F(TransportTest, SeveralThreadsShareOneTransport) {
    constexpr int threads = 4, rounds = 5;
    for (int i = 0; i < threads * rounds; ++i) server.push(body_response(200, "body"));

    std::vector<std::future<int>> workers;
    for (int t = 0; t < threads; ++t) {
        workers.push_back(std::async(std::launch::async, [&] {
            int good = 0;
            for (int r = 0; r < rounds; ++r) {
                auto exchange = transport.start(get(url));
                if (!std::holds_alternative<HttpHead>(exchange->wait_head(in(20s), nullptr)))
                    continue;
                Body body = read_body(*exchange);
                good += body.ended && body.bytes == "body";
            }
            return good;
        }));
    }
    int good = 0;
    for (auto& w : workers) good += w.get();
    EXPECT_EQ(good, threads * rounds);
}

// A press's warm-up goes as far as the transport can without a request (curl
// the connection, WinHTTP the name lookup); the server sees no request before
// the run's, and the run goes out as if none had been made. Over a name
// too, which only the lookup's transports look up.
TEST_F(TransportTest, AWarmUpSendsNoRequestAndTheRunAfterItGoesOut) {
    const std::string host = server.host();
    const std::string port = host.substr(host.rfind(':') + 1);
    for (const std::string& base : {"http://" + host, "http://localhost:" + port}) {
        SCOPED_TRACE(base);
        const std::size_t before = server.requests().size();
        transport.warm(base + "/v1beta");
        transport.warm(base + "/v1beta");  // a second press meanwhile
        EXPECT_EQ(server.requests().size(), before);
        server.push(body_response(200, "ok"));
        auto exchange = transport.start(get(base + "/x"));
        ASSERT_TRUE(std::holds_alternative<HttpHead>(exchange->wait_head(in(10s), nullptr)));
        EXPECT_EQ(read_body(*exchange).bytes, "ok");
        EXPECT_EQ(server.requests().size(), before + 1);
    }
    EXPECT_LE(server.connections(), 2u);
}

}  // namespace
}  // namespace pelkora
