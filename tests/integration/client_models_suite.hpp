/*
 * Queues scripted HTTP replies on a local server, calls list_models through a real transport and
 * checks the returned names or error along with what the server received. Replies are pushed
 * before the call that consumes them and are taken in order, so a test with several calls relies
 * on each call using exactly one. The fixture gives every test a fresh server, transport and
 * client, so no reply or connection count carries over.
 */
#pragma once
// The model list over a real transport against the local stand-in. Included
// once per transport by a *_test.cpp that first names it `TransportUnderTest`.

#include <gtest/gtest.h>

#include <thread>

#include "fakes/gemini_stand_in.hpp"
#include "gemini/client.hpp"

namespace pelkora {
namespace {

using namespace std::chrono_literals;
using test::body_response;
using test::GeminiStandIn;
using test::ScriptedResponse;
using Strings = std::vector<std::string>;

constexpr std::string_view key = "AIzaTestKey-123";

class ClientModelsTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order and the clients are built from server.base()
    // and transport, so these two must stay above them.
    GeminiStandIn server;
    TransportUnderTest transport;
    // Only the time-out test waits on the hasty client's short limit.
    GeminiClient client{transport, server.base(), CallLimits{10s, 10s, 10s}};
    GeminiClient hasty{transport, server.base(), CallLimits{400ms, 400ms, 400ms}};
};

TEST_F(ClientModelsTest, KeepsUsableFlashModelsSortedOnceAndAsksCorrectly) {
    // Four names survive. The repeated flash-lite entry collapses into one, and a doubled or
    // absent "models/" prefix still yields the bare name. The tts, image, omni, native-audio and
    // live entries are dropped although they contain "flash" and offer generateContent. Matching
    // is case-sensitive for both "flash" and the method name, and a method list that is a plain
    // string does not count. The last entry is usable and follows two malformed ones, so it shows
    // that a bad entry is skipped and does not end the reading.
    server.push(body_response(200, R"({"models":[
        {"name":"models/gemini-3.5-flash-lite","supportedGenerationMethods":["generateContent","countTokens"]},
        {"name":"models/models/gemini-b-flash","supportedGenerationMethods":["generateContent"]},
        {"name":"gemini-a-flash","supportedGenerationMethods":["generateContent"]},
        {"name":"models/gemini-3.5-flash-lite","supportedGenerationMethods":["generateContent"]},
        {"name":"models/gemini-flash-tts","supportedGenerationMethods":["generateContent"]},
        {"name":"models/gemini-flash-image-preview","supportedGenerationMethods":["generateContent"]},
        {"name":"models/gemini-omni-flash","supportedGenerationMethods":["generateContent"]},
        {"name":"models/gemini-flash-native-audio","supportedGenerationMethods":["generateContent"]},
        {"name":"models/gemini-flash-live-001","supportedGenerationMethods":["generateContent"]},
        {"name":"models/gemini-FLASH","supportedGenerationMethods":["generateContent"]},
        {"name":"models/gemini-pro","supportedGenerationMethods":["generateContent"]},
        {"name":"models/text-embedding-flash","supportedGenerationMethods":["embedContent"]},
        {"name":"models/gemini-c-flash","supportedGenerationMethods":["GenerateContent"]},
        {"name":"models/gemini-d-flash","supportedGenerationMethods":"generateContent"},
        {"name":42,"supportedGenerationMethods":["generateContent"]},
        "models/gemini-e-flash",
        {"name":"models/gemini-0-flash","supportedGenerationMethods":["generateContent"]}
    ],"nextPageToken":"abc"})"));

    auto result = client.list_models(key);

    ASSERT_TRUE(result.ok());
    // The order is by character, not by position in the reply: '0' comes before '3', and digits
    // come before letters.
    EXPECT_EQ(*result, (Strings{"gemini-0-flash", "gemini-3.5-flash-lite", "gemini-a-flash",
                                "gemini-b-flash"}));
    const auto requests = server.requests();
    // The reply carries a nextPageToken, yet only one request may go out: the token is not
    // followed.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/v1beta/models?pageSize=1000");
    EXPECT_EQ(requests[0].header("x-goog-api-key"), std::string(key));
    EXPECT_TRUE(requests[0].body.empty());
}

TEST_F(ClientModelsTest, AnswersWithoutUsableModelsGiveAnEmptyList) {
    // The last body is valid JSON whose root is an array, so even a wrong root type counts as "no
    // models" and not as an error.
    for (const char* body : {"{}", R"({"models":{}})", R"({"models":[]})", "[1,2]"}) {
        server.push(body_response(200, body));
        auto result = client.list_models(key);
        ASSERT_TRUE(result.ok()) << body;
        EXPECT_TRUE(result->empty()) << body;
    }
}

TEST_F(ClientModelsTest, FailuresAreClassified) {
    // The replies are matched to the calls by order alone. If the 503 were retried inside
    // list_models, that call would swallow the broken body and the third call would find nothing
    // queued.
    server.push(body_response(
        400, R"({"error":{"code":400,"message":"API key not valid. Please pass a valid API key.",
        "details":[{"reason":"API_KEY_INVALID"}]}})"));
    server.push(body_response(503, "busy"));
    server.push(body_response(200, R"({"models": [nope]})"));

    auto bad_key = client.list_models(key);
    auto busy = client.list_models(key);
    auto broken = client.list_models(key);

    ASSERT_FALSE(bad_key.ok());
    // The whole error is compared, so the server's message must not be carried along in it.
    EXPECT_EQ(bad_key.error(), (GeminiError{ErrorKind::bad_key, {}}));
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error().kind, ErrorKind::overloaded);
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().kind, ErrorKind::other);
    // The body is a 200 that does not parse. The detail has to give the position of the parse
    // error, but the column itself is left open.
    EXPECT_NE(broken.error().detail.find("line 1, column "), std::string::npos)
        << broken.error().detail;
}

TEST_F(ClientModelsTest, OneLimitCoversTheHeadAndTheBody) {
    ScriptedResponse late_head = body_response(200, R"({"models":[]})");
    late_head.head_delay = 5s;
    // The head comes at once, the body trickles in past the limit.
    ScriptedResponse slow_body = body_response(200, R"({"models":[]})");
    // Each pause of 250 ms is shorter than the 400 ms limit, but together they make 500 ms. A
    // limit that started afresh with each piece would let this body through; only one that spans
    // the whole call ends it.
    slow_body.body = {{R"({"models":)"}, {"[]", 250ms}, {"}", 250ms}};

    for (const auto& script : {late_head, slow_body}) {
        // A stand-in each: the one that was given up on may still be holding
        // its connection (so under Wine), and a stand-in serves one at a time.
        GeminiStandIn own;
        own.push(script);
        GeminiClient limited{transport, own.base(), CallLimits{400ms, 400ms, 400ms}};
        const auto started = std::chrono::steady_clock::now();
        auto result = limited.list_models(key);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, ErrorKind::timeout);
        // The bound lies between the 400 ms limit and the 5 s head delay, so it tells giving up
        // from waiting the server out, with room for a slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    }
}

TEST_F(ClientModelsTest, TransportFailuresAreNetworkAndABadKeyIsNeverSent) {
    ScriptedResponse cut = body_response(200, R"({"models":[]})");
    cut.body = {{R"({"models":)"}, {"[]}"}};
    // The connection closes after the first piece, leaving half a JSON document. This must be
    // reported as a network failure, not as the parse error that the same text would give in a
    // complete reply.
    cut.close_after_pieces = 1;
    server.push(cut);

    auto dropped = client.list_models(key);
    // Taken between the two calls, so the count already includes the dropped connection and any
    // increase comes from the bad key.
    const std::size_t connections = server.connections();
    auto bad = client.list_models("AIza\xc3\xa9");

    ASSERT_FALSE(dropped.ok());
    EXPECT_EQ(dropped.error().kind, ErrorKind::network);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind, ErrorKind::network);
    // Gives a connection opened by mistake time to reach the server's count before it is compared.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server.connections(), connections);
}

}  // namespace
}  // namespace pelkora
