/*
 * Runs stream_generate end to end: a test queues scripted replies, makes the call, then compares
 * the result, the events passed to the callback and the requests the server recorded. The
 * fixture's callback appends to one event list, which keeps growing until a test clears it, so
 * loops that compare events empty it first. A table of cases covers the retries that drop search
 * or thinking. The remaining tests cover time-outs, lost connections, cancelling from a second
 * thread, the byte limit and events split across reads.
 */
#pragma once
// The streaming call over a real transport against the local stand-in, with
// short injected limits. Included once per transport by a *_test.cpp that
// first names it `TransportUnderTest`, so every platform runs the same cases.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "fakes/gemini_stand_in.hpp"
#include "gemini/client.hpp"
#include "quota/quota.hpp"

namespace pelkora {
namespace {

using namespace std::chrono_literals;
using test::body_response;
using test::GeminiStandIn;
using test::Piece;
using test::ScriptedResponse;
using test::sse_event;
using test::sse_response;
using test::text_json;
using Steady = std::chrono::steady_clock;

constexpr std::string_view key = "AIzaTestKey-123";

// 2025-01-15 12:00:00 UTC.
const std::chrono::system_clock::time_point fixed_now{std::chrono::seconds(1736942400)};

GenerateRequest make_request(bool search, bool thinking) {
    GenerateRequest r;
    r.model = "gemini-test-flash";
    r.system_instruction = "Tu esi pagalbininkas.";
    // Quotes, a line break and non-ASCII letters make the text depend on correct JSON escaping and
    // on UTF-8 passing through unchanged.
    r.user_text = "Sveikas, \"pasauli\"\nantra eilutė";
    r.use_search = search;
    r.minimal_thinking = thinking;
    return r;
}

// The status is a fixed "X", so a test that uses this body can get its error kind only from the
// code, the message or the HTTP status.
std::string error_json(int code, std::string_view message) {
    return nlohmann::json{{"error", {{"code", code}, {"message", message}, {"status", "X"}}}}
        .dump();
}

class ClientStreamTest : public ::testing::Test {
protected:
    // Records events under the mutex, so the list stays consistent whichever thread the transport
    // uses for the callback.
    Result<CallOutcome, GeminiError> call(const GenerateRequest& request, GeminiClient& with) {
        return with.stream_generate(key, request, never, [&](const StreamEvent& e) {
            std::lock_guard lock(events_mutex);
            events.push_back(e);
        });
    }
    Result<CallOutcome, GeminiError> call(const GenerateRequest& request) {
        return call(request, client);
    }

    // Returns a copy made under the lock, so matchers work on a snapshot and hold no reference
    // into the guarded list.
    std::vector<StreamEvent> seen() {
        std::lock_guard lock(events_mutex);
        return events;
    }

    // The server and transport come first because the clients below are constructed from them.
    GeminiStandIn server;
    TransportUnderTest transport;
    // Limits far beyond any answer of the stand-in, however loaded the
    // machine; only the time-out tests use the hasty client.
    GeminiClient client{transport, server.base(), CallLimits{10s, 10s, 10s},
                        [] { return fixed_now; }};
    GeminiClient hasty{transport, server.base(), CallLimits{400ms, 400ms, 400ms}};
    // Nothing in these tests fires this signal; it fills the cancel parameter of calls that are
    // meant to end by themselves.
    CancelSignal never;
    std::mutex events_mutex;
    std::vector<StreamEvent> events;
};

// Returns the variant type, not event::Text, so expected lists can mix texts, sources and done and
// compare directly with recorded events.
StreamEvent text(std::string t) {
    return event::Text{std::move(t)};
}
const StreamEvent done = event::Done{};

TEST_F(ClientStreamTest, SendsExactlyTheRequestAndStreamsTheAnswer) {
    const std::string sources_json =
        R"({"candidates":[{"groundingMetadata":{"groundingChunks":[{"web":{"title":"T","uri":"https://e.lt"}}]}}]})";
    server.push(sse_response({text_json("Labas"), text_json(", pasauli"), sources_json}));
    const GenerateRequest request = make_request(true, true);

    auto result = call(request);

    ASSERT_TRUE(result.ok());
    // Equal to a fresh outcome means no fallback was used and the answer was not truncated.
    EXPECT_EQ(*result, CallOutcome{});
    EXPECT_THAT(seen(), ::testing::ElementsAre(
                            text("Labas"), text(", pasauli"),
                            StreamEvent{event::Sources{{Source{"T", "https://e.lt"}}}}, done));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/v1beta/models/gemini-test-flash:streamGenerateContent?alt=sse");
    EXPECT_EQ(r.header("x-goog-api-key"), std::string(key));
    EXPECT_EQ(r.header("content-type"), "application/json");
    // Expect: 100-continue makes a client hold back the body until the server sends an interim
    // reply. libcurl can add that header to large POSTs by itself, so its absence is checked here.
    EXPECT_EQ(r.header("expect"), std::nullopt);
    // The server must receive the built body byte for byte, with nothing re-encoded on the way.
    EXPECT_EQ(r.body, build_request_body(request));
    // The key goes in its header line and nowhere else.
    EXPECT_EQ(r.head.find(key), r.head.rfind(key));
    EXPECT_EQ(r.target.find(key), std::string::npos);
}

// One call's script and what must come of it.
struct FallbackCase {
    // Also becomes the test's name in GoogleTest, so it must be unique and use only letters,
    // digits and underscores.
    const char* name;
    bool search;
    bool thinking;
    std::vector<ScriptedResponse> responses;
    std::vector<Fallback> fallbacks;          // on success
    // When this is set, the test compares only the error and the requests; fallbacks is not looked
    // at.
    std::optional<GeminiError> error;         // or the failure
    // Its length also fixes how many requests the call may make, so a surplus retry fails the
    // case.
    std::vector<std::pair<bool, bool>> sent;  // (search, thinking) of each request in turn
};

std::vector<FallbackCase> fallback_cases() {
    const auto ok = sse_response({text_json("ok")});
    // Both quota replies are 429 and differ only in their message. With search on, either one
    // leads to a retry without it. With search off, "PerDay" gives quota_daily and the other gives
    // rate_limited.
    const auto perday =
        body_response(429, error_json(429, "Quota exceeded for metric: generate_requests_PerDay"));
    const auto per_minute = body_response(429, error_json(429, "Resource exhausted, try later"));
    // The capitals are deliberate: the refusal has to be recognised whatever the case of the
    // message.
    const auto thinking =
        body_response(400, error_json(400, "The THINKING LEVEL minimal is not supported."));
    const auto overloaded = body_response(503, error_json(503, "The model is overloaded."));
    // The expected reset time is computed from the same fixed_now that the client's injected clock
    // returns, so the comparison does not depend on when the test runs.
    const GeminiError quota_daily{ErrorKind::quota_daily, quota_reset_time(fixed_now)};
    using F = Fallback;
    // Each refusal may switch off one thing, and a switch that is off stays off. In
    // search_then_thinking the first request (true, true) meets the daily quota, the second
    // (false, true) meets the thinking refusal and the third (false, false) succeeds, so the
    // fallbacks are listed in the order they happened. A refusal with nothing left to drop ends
    // the call with its error.
    return {
        {"search_daily_quota",
         true,
         false,
         {perday, ok},
         {F::SearchDropped},
         {},
         {{true, false}, {false, false}}},
        {"search_rate_limited",
         true,
         false,
         {per_minute, ok},
         {F::SearchDropped},
         {},
         {{true, false}, {false, false}}},
        {"thinking_any_case",
         false,
         true,
         {thinking, ok},
         {F::ThinkingDropped},
         {},
         {{false, true}, {false, false}}},
        {"search_then_thinking",
         true,
         true,
         {perday, thinking, ok},
         {F::SearchDropped, F::ThinkingDropped},
         {},
         {{true, true}, {false, true}, {false, false}}},
        {"thinking_then_search",
         true,
         true,
         {thinking, per_minute, ok},
         {F::ThinkingDropped, F::SearchDropped},
         {},
         {{true, true}, {true, false}, {false, false}}},
        // Both switches are spent, so the third refusal is returned as it is.
        {"third_refusal_returned",
         true,
         true,
         {per_minute, thinking, per_minute},
         {},
         GeminiError{ErrorKind::rate_limited, {}},
         {{true, true}, {false, true}, {false, false}}},
        {"daily_quota_without_search", false, true, {perday}, {}, quota_daily, {{false, true}}},
        {"thinking_refused_when_not_asked",
         true,
         false,
         {thinking},
         {},
         GeminiError{ErrorKind::thinking, {}},
         {{true, false}}},
        {"overloaded_not_retried",
         true,
         true,
         {overloaded},
         {},
         GeminiError{ErrorKind::overloaded, {}},
         {{true, true}}},
        {"non_json_400",
         false,
         false,
         {body_response(400, "Bad things <b>happened</b>")},
         {},
         GeminiError{ErrorKind::other, "400: Bad things <b>happened</b>"},
         {{false, false}}},
    };
}

class FallbackTest : public ClientStreamTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(FallbackTest, RetriesOnlyWhatCanBeDropped) {
    const FallbackCase& c = GetParam();
    // The retries happen inside one call, so all replies have to be queued before it starts.
    for (const auto& r : c.responses) server.push(r);
    const GenerateRequest request = make_request(c.search, c.thinking);

    auto result = call(request);

    if (c.error) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), *c.error);
    } else {
        // The streamed part is evaluated only if the assertion fails, so error() is not touched on
        // a successful result.
        ASSERT_TRUE(result.ok()) << static_cast<int>(result.error().kind);
        EXPECT_EQ(result->fallbacks, c.fallbacks);
        EXPECT_FALSE(result->truncated);
        EXPECT_THAT(seen(), ::testing::ElementsAre(text("ok"), done));
    }
    const auto requests = server.requests();
    // Has to stop the test on a mismatch, because the loop below indexes c.sent by request number.
    ASSERT_EQ(requests.size(), c.sent.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        GenerateRequest expected = request;
        // Writes the pair into the two switches of a copy. All other fields keep their values, so
        // a retry that altered anything else would produce a different body.
        std::tie(expected.use_search, expected.minimal_thinking) = c.sent[i];
        EXPECT_EQ(requests[i].body, build_request_body(expected)) << "request " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FallbackTest, ::testing::ValuesIn(fallback_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientStreamTest, TextOfAFailedAttemptStaysAndTheRetryFollows) {
    // The reply starts as a normal 200 stream and the refusal arrives as its second event. The
    // retry must still happen, the text already delivered is not withdrawn, and no Done appears
    // between the two attempts.
    ScriptedResponse first = sse_response({text_json("pirmas"), error_json(429, "slow down")});
    server.push(first);
    server.push(sse_response({text_json("antras")}));

    auto result = call(make_request(true, false));

    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->fallbacks, std::vector{Fallback::SearchDropped});
    EXPECT_THAT(seen(), ::testing::ElementsAre(text("pirmas"), text("antras"), done));
}

TEST_F(ClientStreamTest, HeadNotInTimeIsATimeout) {
    ScriptedResponse late = sse_response({text_json("late")});
    late.head_delay = 5s;
    server.push(late);

    const auto started = Steady::now();
    auto result = call(make_request(false, false), hasty);

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, ErrorKind::timeout);
    // 3 s lies well above the 400 ms limit and well below the 5 s head delay, so the call must
    // have given up on its own.
    EXPECT_LT(Steady::now() - started, 3s);
    EXPECT_TRUE(seen().empty());
}

TEST_F(ClientStreamTest, SilenceMidStreamIsATimeoutAndShownTextStays) {
    ScriptedResponse stalls = sse_response({text_json("Pradžia")});
    // The text arrives at once and then the server goes quiet for longer than the hasty client's
    // 400 ms. The call ends with an error, so no Done follows the text.
    stalls.stall = 5s;
    server.push(stalls);

    auto result = call(make_request(false, false), hasty);

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, ErrorKind::timeout);
    EXPECT_THAT(seen(), ::testing::ElementsAre(text("Pradžia")));
}

TEST_F(ClientStreamTest, StreamEndingsAndInStreamFailures) {
    struct Case {
        std::vector<std::string> jsons;
        std::optional<GeminiError> error;
        bool truncated;
        std::vector<StreamEvent> events;
    };
    // An error event inside a 200 stream is classified like an HTTP error. A SAFETY finish still
    // delivers the text of its own event, then fails and ignores what follows. MAX_TOKENS is a
    // success with truncated set and a Done. An event that is not JSON is skipped, and a stream
    // without any text still ends with Done.
    const std::vector<Case> cases = {
        {{text_json("a"), error_json(503, "overloaded")},
         GeminiError{ErrorKind::overloaded, {}},
         false,
         {text("a")}},
        {{text_json("Dalis", "SAFETY"), text_json("never")},
         GeminiError{ErrorKind::blocked, "SAFETY"},
         false,
         {text("Dalis")}},
        {{R"({"promptFeedback":{"blockReason":"PROHIBITED_CONTENT"}})"},
         GeminiError{ErrorKind::blocked, "PROHIBITED_CONTENT"},
         false,
         {}},
        {{text_json("a"), text_json("b", "MAX_TOKENS")},
         std::nullopt,
         true,
         {text("a"), text("b"), done}},
        {{"not json", R"({"candidates":[]})"}, std::nullopt, false, {done}},
    };
    for (const Case& c : cases) {
        events.clear();
        server.push(sse_response(c.jsons));
        auto result = call(make_request(false, false));
        if (c.error) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), *c.error);
        } else {
            ASSERT_TRUE(result.ok());
            EXPECT_EQ(result->truncated, c.truncated);
        }
        EXPECT_EQ(seen(), c.events) << c.jsons.front();
    }
}

TEST_F(ClientStreamTest, ConnectionDroppedIsANetworkFailure) {
    // Here the first text gets through and the connection is lost before the second. That must not
    // pass for a normal end of the answer.
    ScriptedResponse mid_body = sse_response({text_json("a"), text_json("b")});
    mid_body.close_after_pieces = 1;
    ScriptedResponse before_head = sse_response({});
    before_head.close_before_head = true;

    for (const auto& script : {mid_body, before_head}) {
        events.clear();
        server.push(script);
        auto result = call(make_request(false, false));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, ErrorKind::network);
    }
}

TEST_F(ClientStreamTest, NothingListeningIsANetworkFailure) {
    std::string base;
    {
        // The address is taken while the server is alive. Its destruction at the end of this block
        // leaves nothing listening there.
        GeminiStandIn gone;
        base = gone.base();
    }
    GeminiClient nowhere(transport, base, CallLimits{2s, 2s, 2s});
    auto result =
        nowhere.stream_generate(key, make_request(false, false), never, [](const StreamEvent&) {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, ErrorKind::network);
}

TEST_F(ClientStreamTest, KeyThatCannotBeAHeaderSendsNothing) {
    // If a request did go out, this reply would turn the call into a success and the check below
    // would fail.
    server.push(sse_response({text_json("never")}));
    // The three keys hold non-ASCII bytes, the DEL control character and a line break that would
    // start a second header line.
    for (std::string_view bad : {"AIza\xc4\x85key", "AIza\x7f", "AIza\r\nX: y"}) {
        auto result = client.stream_generate(bad, make_request(false, false), never,
                                             [](const StreamEvent&) {});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, ErrorKind::network);
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server.connections(), 0u);
}

// Cancels from another thread once `ready` is set; returns the time of firing.
std::future<Steady::time_point> cancel_when(CancelSignal& cancel, std::future<void> ready) {
    // The signal is captured by reference and must outlive the returned future. That future comes
    // from std::async, so its destructor waits for the thread; a caller that discarded it would
    // block right there. The lambda is mutable because it owns the moved-in future.
    return std::async(std::launch::async, [&cancel, ready = std::move(ready)]() mutable {
        ready.wait();
        std::this_thread::sleep_for(50ms);  // let the call go back to waiting
        // Taken just before firing, so the measured delay includes the whole of fire().
        const auto fired = Steady::now();
        cancel.fire();
        return fired;
    });
}

TEST_F(ClientStreamTest, CancelWhileWaitingForTheHead) {
    ScriptedResponse late = sse_response({text_json("late")});
    late.head_delay = 10s;
    server.push(late);
    CancelSignal cancel;
    // The request having reached the server is the sign that the call is now waiting for the head,
    // so the cancel cannot come before the sending.
    auto fired_at = cancel_when(
        cancel, std::async(std::launch::async, [&] { server.wait_for_requests(1, 5s); }));
    // A head limit far beyond the test, so only the cancel can end the wait.
    GeminiClient patient(transport, server.base(), CallLimits{60s, 60s, 60s});

    auto result = patient.stream_generate(key, make_request(true, true), cancel,
                                          [&](const StreamEvent& e) { events.push_back(e); });
    const auto returned = Steady::now();

    ASSERT_TRUE(result.ok());
    // A cancelled call is a success with an empty outcome, not an error.
    EXPECT_EQ(*result, CallOutcome{});
    EXPECT_TRUE(events.empty());
    // get() also waits for the firing thread. The 1 s bound is far below the 10 s head delay, so
    // the cancel must have interrupted the wait.
    EXPECT_LT(returned - fired_at.get(), 1s);
}

TEST_F(ClientStreamTest, CancelWhileStreamingKeepsNoTruncationAndSendsNoDone) {
    // The finish reason would normally set truncated, as in the MAX_TOKENS case above. The cancel
    // comes after it, and the outcome must still equal an empty one.
    ScriptedResponse stalls = sse_response({text_json("Pradžia", "MAX_TOKENS")});
    stalls.stall = 10s;
    server.push(stalls);
    CancelSignal cancel;
    std::promise<void> first_text;
    auto fired_at = cancel_when(cancel, first_text.get_future());
    GeminiClient patient(transport, server.base(), CallLimits{60s, 60s, 60s});

    auto result =
        patient.stream_generate(key, make_request(false, false), cancel, [&](const StreamEvent& e) {
            events.push_back(e);
            // A promise can be set only once and a second set_value would throw, hence the check
            // for exactly the first event.
            if (events.size() == 1) first_text.set_value();
        });
    const auto returned = Steady::now();

    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, CallOutcome{});
    EXPECT_THAT(events, ::testing::ElementsAre(text("Pradžia")));
    EXPECT_LT(returned - fired_at.get(), 1s);
}

// A server that keeps sending whole events must not hold the call, nor its
// memory, for ever: once the body passes the limit (the call's attempts
// together) the answer ends as cut off, with every event that came whole
// before it, and the connection is let go.
TEST_F(ClientStreamTest, AStreamPastTheByteLimitIsCutOff) {
    // The fixture's client is given only the three time limits, so it keeps this same default byte
    // limit.
    const std::size_t limit = CallLimits{}.stream_bytes;
    const std::string piece(1000, 'a');
    const std::string one = sse_event(text_json(piece));
    // The number of whole events that fit. With a limit of 10,000 and events of 1,100 bytes, fit
    // would be 9 with 100 bytes left over. The line feeds in the second piece fill that remainder,
    // so the body is exactly as long as the limit, and blank lines add no events.
    const std::size_t fit = limit / one.size();
    const Piece events_to_the_limit[] = {Piece{one, 0ms, fit},
                                         Piece{std::string(limit % one.size(), '\n')}};
    ScriptedResponse endless;
    // A body without an end has no length to announce, so only closing the connection could finish
    // it.
    endless.framing = test::Framing::until_close;
    endless.body = {Piece{one, 0ms, std::numeric_limits<std::size_t>::max()}};
    ScriptedResponse exact;
    exact.body.assign(std::begin(events_to_the_limit), std::end(events_to_the_limit));
    ScriptedResponse one_past = exact;
    // One more line feed changes neither the events nor their number, only the byte count, so this
    // isolates the edge of the limit.
    one_past.body.push_back(Piece{"\n"});
    const std::size_t half = fit / 2;
    const std::string refusal = sse_event(error_json(429, "slow down"));
    ScriptedResponse half_then_refused;
    // The refusal comes within the stream after half the events. The request below asks for
    // search, so the client has something to drop and makes a second attempt.
    half_then_refused.body = {Piece{one, 0ms, half}, Piece{refusal}};

    struct Case {
        const char* name;
        std::vector<ScriptedResponse> responses;
        bool truncated;
        std::size_t texts;
    };
    // In the shared budget case the first attempt has already used its texts and the refusal. With
    // the numbers above and a refusal of 300 bytes, half is 4 and (10,000 - 4,400 - 300) / 1,100
    // leaves room for 4 more, so 8 texts. A budget that restarted with the retry would give 4 + 9
    // = 13.
    const std::vector<Case> cases = {
        {"exactly_the_limit", {exact}, false, fit},
        {"one_byte_past", {one_past}, true, fit},
        {"no_end", {endless}, true, fit},
        {"retry_shares_the_budget",
         {half_then_refused, endless},
         true,
         half + (limit - half * one.size() - refusal.size()) / one.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& r : c.responses) server.push(r);
        std::size_t texts = 0;
        bool all_whole = true;
        bool done_seen = false;
        // Only the test's bound fires it: a call that never ends fails the
        // test instead of hanging it.
        CancelSignal bound;
        // The call runs on its own thread so that this one can time it. The counters need no lock:
        // they are read only after pending.get(), which waits for that thread to finish.
        auto pending = std::async(std::launch::async, [&] {
            return client.stream_generate(
                key, make_request(true, false), bound, [&](const StreamEvent& e) {
                    if (auto* t = std::get_if<event::Text>(&e)) {
                        ++texts;
                        // An event cut short by the limit must not be delivered as a shorter text.
                        all_whole = all_whole && t->text == piece;
                    }
                    done_seen = done_seen || std::holds_alternative<event::Done>(e);
                });
        });
        if (pending.wait_for(60s) != std::future_status::ready) bound.fire();
        auto result = pending.get();

        ASSERT_TRUE(result.ok());
        // Cancelling also gives an ok result, so without this check a call ended by the bound
        // could pass for one that stopped itself.
        EXPECT_FALSE(bound.fired()) << "the call did not end by itself";
        EXPECT_EQ(result->truncated, c.truncated);
        EXPECT_EQ(texts, c.texts);
        EXPECT_TRUE(all_whole);
        // A cut-off answer gets no Done, unlike one truncated by MAX_TOKENS, which has both the
        // flag and the event.
        EXPECT_EQ(done_seen, !c.truncated);
        // The server stops writing once we hang up; a bound, not a timing.
        const std::size_t served = server.requests().size();
        // Both counts run on over all cases, so every connection served so far has to have ended,
        // including those of earlier cases and of the refused attempt.
        for (auto end = Steady::now() + 20s;
             server.connection_ends().size() < served && Steady::now() < end;)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(server.connection_ends().size(), served);
    }
}

TEST_F(ClientStreamTest, BodySplitAtEveryByteGivesTheSameEvents) {
    const std::string sources_json =
        R"({"candidates":[{"content":{"parts":[{"text":"ą"}]},"groundingMetadata":{"groundingChunks":[{"web":{"title":"T","uri":"u"}}]}}]})";
    // Mixes what an event stream allows: an event name line, "data:" with and without a space, a
    // comment, and both LF and CRLF line ends. Some cuts therefore fall between CR and LF, inside
    // a blank line or in the middle of a two-byte letter such as ą.
    const std::string body = sse_event(text_json("Labas ")) + "event: x\ndata:" + text_json("ąčę") +
                             "\n\n" + ": comment\r\n\r\n" + sse_event(sources_json) +
                             "data: " + text_json("galas", "MAX_TOKENS") + "\r\n\r\n";
    // The event that carries both a text and sources gives two events, the text first.
    const std::vector<StreamEvent> expected = {text("Labas "), text("ąčę"),
                                               text("ą"),      event::Sources{{Source{"T", "u"}}},
                                               text("galas"),  done};

    // Cuts at 0 and at body.size() are included, so one of the two pieces can be empty.
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
        events.clear();
        ScriptedResponse split;
        // Alternates the framing, so even cuts use a declared length and odd ones use chunks.
        split.framing = cut % 2 ? test::Framing::chunked : test::Framing::content_length;
        // The 2 ms pause makes it likely that the two pieces reach the client in separate reads.
        split.body = {Piece{body.substr(0, cut)}, Piece{body.substr(cut), 2ms}};
        server.push(split);
        auto result = call(make_request(false, false));
        ASSERT_TRUE(result.ok()) << "cut " << cut;
        EXPECT_TRUE(result->truncated);
        // Stops at the first cut that differs, since a parsing fault would otherwise repeat for
        // many of them.
        ASSERT_EQ(seen(), expected) << "cut " << cut;
    }
}

}  // namespace
}  // namespace pelkora
