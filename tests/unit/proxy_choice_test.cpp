// Which of another server's requests go past every proxy: those to this
// machine or the local network, and any key over plain http://. A hosted
// https:// server follows the proxy the user set. Read from the requests
// the chat client hands its transport, for the list and for a run.

#include <gtest/gtest.h>

#include "openai/client.hpp"

namespace pelkora {
namespace {

// Keeps each request and refuses it, so nothing reaches the network.
class RecordingTransport final : public HttpTransport {
public:
    std::unique_ptr<HttpExchange> start(HttpRequest request) override {
        requests.push_back(std::move(request));
        return std::make_unique<Refused>();
    }
    std::vector<HttpRequest> requests;

private:
    class Refused final : public HttpExchange {
    public:
        HeadWait wait_head(Deadline, const CancelSignal*) override {
            return HttpFailure{false, "refused in tests"};
        }
        ChunkWait next_chunk(Deadline, const CancelSignal*) override {
            return HttpFailure{false, "refused in tests"};
        }
    };
};

TEST(ProxyChoice, LocalAddressesAndKeysInTheClearGoDirectly) {
    struct Case {
        const char* base;
        bool with_key;
        bool direct;
    };
    const Case cases[] = {
        {"http://localhost:11434/v1", false, true},
        {"http://127.0.0.2:8080/v1", true, true},
        {"http://[::1]:1234/v1", false, true},
        {"http://192.168.1.20:8000/v1", true, true},
        {"http://10.0.0.5/v1", false, true},
        {"http://172.16.4.1:11434/v1", false, true},
        {"http://[fd12::7]:8080/v1", true, true},
        {"http://gpu-box.local:8080/v1", true, true},
        {"https://192.168.1.20/v1", true, true},
        // A hosted server: through the user's proxy, key or not.
        {"https://api.openai.com/v1", true, false},
        {"https://openrouter.ai/api/v1", false, false},
        // Plain http:// to the Internet with no key to give away.
        {"http://models.example.com/v1", false, false},
    };
    for (const Case& c : cases) {
        RecordingTransport transport;
        ChatClient client(transport, c.base);
        const std::string key = c.with_key ? "sk-0123456789abcdef" : "";
        (void)client.list_models(key);
        GenerateRequest request;
        request.model = "llama3.2";
        const CancelSignal never;
        (void)client.stream_generate(key, request, never, [](const StreamEvent&) {});
        ASSERT_EQ(transport.requests.size(), 2u) << c.base;
        for (const HttpRequest& sent : transport.requests)
            EXPECT_EQ(sent.direct, c.direct) << c.base << " " << sent.method;
    }
}

// A key is never sent over http:// beyond the local network, proxy or not.
TEST(ProxyChoice, AKeyInTheClearForTheInternetIsNotSentAtAll) {
    RecordingTransport transport;
    ChatClient client(transport, "http://models.example.com/v1");
    EXPECT_FALSE(client.list_models("sk-0123456789abcdef").ok());
    EXPECT_TRUE(transport.requests.empty());
}

}  // namespace
}  // namespace pelkora
