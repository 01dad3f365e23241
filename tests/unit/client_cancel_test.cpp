/*
 * Checks that a cancelled stream_generate sends no further request, whether the signal fires
 * before the call or while an error body is being read. A fake transport plays back scripted
 * answers and records the requests, so the tests can count them. A script can run a callback from
 * inside a read, which fixes the moment of the cancel without threads or a network. In both cases
 * the cancelled call still ends with an ok outcome, not an error.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <variant>

#include "gemini/client.hpp"

namespace pelkora {
namespace {

// Answers every request with one scripted head and body, and counts requests.
class ScriptedTransport : public HttpTransport {
public:
    struct Script {
        std::uint16_t status = 200;
        std::string body;
        std::function<void()> while_reading;  // runs when the body is read
    };

    std::unique_ptr<HttpExchange> start(HttpRequest request) override {
        requests.push_back(std::move(request));
        // With no script left the answer is an empty 200, so an unexpected retry is still served
        // and shows up in the request count.
        Script script = scripts.empty() ? Script{} : scripts.front();
        if (!scripts.empty()) scripts.pop_front();
        return std::make_unique<Exchange>(std::move(script));
    }

    std::deque<Script> scripts;
    std::vector<HttpRequest> requests;

private:
    class Exchange : public HttpExchange {
    public:
        explicit Exchange(Script script) : script_(std::move(script)) {}
        HeadWait wait_head(Deadline, const CancelSignal* cancel) override {
            if (cancel && cancel->fired()) return HttpCancelled{};
            return HttpHead{script_.status};
        }
        ChunkWait next_chunk(Deadline, const CancelSignal* cancel) override {
            // Runs before the cancel check, so the read that fires the signal already reports
            // HttpCancelled and its body is not delivered. The exchange empties the callback
            // first, so it runs once.
            if (script_.while_reading) std::exchange(script_.while_reading, nullptr)();
            if (cancel && cancel->fired()) return HttpCancelled{};
            // The whole body goes out as one chunk; the next call reports the end.
            if (sent_) return HttpEnd{};
            sent_ = true;
            return HttpChunk{script_.body};
        }

    private:
        Script script_;
        bool sent_ = false;
    };
};

GenerateRequest search_request() {
    return GenerateRequest{
        .system_instruction = "s", .user_text = "t", .use_search = true, .minimal_thinking = true};
}

TEST(StreamGenerateCancel, CancelDuringAnErrorBodyStartsNoRetry) {
    ScriptedTransport transport;
    CancelSignal cancel;
    // The 429 head arrives normally; the signal fires only when the client reads the body.
    transport.scripts.push_back(
        {429, R"({"error":{"message":"slow down"}})", [&] { cancel.fire(); }});
    GeminiClient client(transport, "http://127.0.0.1:9/v1beta");

    auto outcome = client.stream_generate("k", search_request(), cancel, [](const StreamEvent&) {});

    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(transport.requests.size(), 1u);
    EXPECT_FALSE(outcome->truncated);
}

TEST(StreamGenerateCancel, AlreadyCancelledCallSendsNothing) {
    ScriptedTransport transport;
    CancelSignal cancel;
    cancel.fire();
    GeminiClient client(transport, "http://127.0.0.1:9/v1beta");
    bool any_event = false;

    auto outcome = client.stream_generate("k", search_request(), cancel,
                                          [&](const StreamEvent&) { any_event = true; });

    ASSERT_TRUE(outcome.ok());
    EXPECT_TRUE(transport.requests.empty());
    EXPECT_FALSE(any_event);
}

}  // namespace
}  // namespace pelkora
