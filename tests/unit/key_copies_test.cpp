// No block the clients free may still hold the API key. This executable
// replaces the global operator delete: while a call is under watch, every
// block given back is searched for the key before it goes to the allocator.
// The transport here wipes the request's headers when the exchange ends, as
// the real ones do, so whatever is found is a copy the clients made.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "gemini/client.hpp"
#include "openai/client.hpp"
#include "util/wipe.hpp"

namespace {

// Plain storage: the search must not allocate, nor see the test's own copy.
char g_needle[64];
std::size_t g_needle_size = 0;
std::atomic<bool> g_watching{false};
std::atomic<int> g_freed_with_key{0};

// Out of line, for a debugger's breakpoint.
[[gnu::noinline]] void found_a_copy() {
    g_freed_with_key.fetch_add(1, std::memory_order_relaxed);
}

// Each block carries its size in front of it, so that the search needs
// nothing of the allocator's.
constexpr std::size_t kHead = alignof(std::max_align_t);

bool holds_needle(const unsigned char* bytes, std::size_t size) {
    for (std::size_t i = 0; i + g_needle_size <= size; ++i)
        if (std::memcmp(bytes + i, g_needle, g_needle_size) == 0) return true;
    return false;
}

void look_at(void* block) {
    if (!block || !g_watching.load(std::memory_order_relaxed) || g_needle_size == 0) return;
    const auto* start = static_cast<const unsigned char*>(block);
    std::size_t size = 0;
    std::memcpy(&size, start - kHead, sizeof size);
    if (holds_needle(start, size)) found_a_copy();
}

}  // namespace

void* operator new(std::size_t size) {
    if (auto* head = static_cast<unsigned char*>(std::malloc(kHead + size))) {
        std::memcpy(head, &size, sizeof size);
        return head + kHead;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* block) noexcept {
    if (!block) return;
    look_at(block);
    std::free(static_cast<unsigned char*>(block) - kHead);
}
void operator delete[](void* block) noexcept {
    operator delete(block);
}
void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    operator delete(block);
}

namespace pelkora {
namespace {

// Answers every request with one status and body; the request's header
// values are wiped when the exchange ends.
class WipingTransport : public HttpTransport {
public:
    std::uint16_t status = 200;
    std::string body;

    std::unique_ptr<HttpExchange> start(HttpRequest request) override {
        ++started;
        return std::make_unique<Exchange>(std::move(request), status, body);
    }
    int started = 0;

private:
    class Exchange : public HttpExchange {
    public:
        Exchange(HttpRequest request, std::uint16_t status, std::string body)
            : request_(std::move(request)), status_(status), body_(std::move(body)) {}
        ~Exchange() override {
            for (auto& header : request_.headers) wipe(header.second);
        }
        HeadWait wait_head(Deadline, const CancelSignal*) override { return HttpHead{status_}; }
        ChunkWait next_chunk(Deadline, const CancelSignal*) override {
            if (sent_) return HttpEnd{};
            sent_ = true;
            return HttpChunk{body_};
        }

    private:
        HttpRequest request_;
        std::uint16_t status_;
        std::string body_;
        bool sent_ = false;
    };
};

GenerateRequest a_request(std::string model = "m") {
    GenerateRequest request;
    request.model = std::move(model);
    request.system_instruction = "s";
    request.user_text = "t";
    return request;
}

const std::string kGeminiStream =
    "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"Labas\"}]},"
    "\"finishReason\":\"STOP\"}]}\n\n";
const std::string kGeminiModels = R"({"models":[{"name":"models/gemini-x",)"
                                  R"("supportedGenerationMethods":["generateContent"]}]})";
const std::string kChatStream =
    "data: {\"choices\":[{\"delta\":{\"content\":\"Labas\"},\"finish_reason\":\"stop\"}]}\n\n"
    "data: [DONE]\n\n";
const std::string kChatModels = R"({"object":"list","data":[{"id":"qwen"}]})";

struct Case {
    const char* name;
    std::uint16_t status;
    std::string body;
    // Runs one call with the key; its outcome does not matter here.
    std::function<void(HttpTransport&, const std::string& key)> call;
};

TEST(KeyCopies, NoBlockFreedDuringACallStillHoldsTheKey) {
    const auto sink = [](const StreamEvent&) {};
    const std::vector<Case> cases = {
        {"Gemini run", 200, kGeminiStream,
         [&](HttpTransport& t, const std::string& key) {
             GeminiClient client(t, "http://127.0.0.1:9/v1beta");
             CancelSignal cancel;
             (void)client.stream_generate(key, a_request(), cancel, sink);
         }},
        {"Gemini run refused", 400, R"({"error":{"code":400,"message":"API key not valid"}})",
         [&](HttpTransport& t, const std::string& key) {
             GeminiClient client(t, "http://127.0.0.1:9/v1beta");
             CancelSignal cancel;
             (void)client.stream_generate(key, a_request(), cancel, sink);
         }},
        {"Gemini key check", 200, kGeminiModels,
         [&](HttpTransport& t, const std::string& key) {
             GeminiClient client(t, "http://127.0.0.1:9/v1beta");
             (void)client.list_models(key);
         }},
        {"other server's run", 200, kChatStream,
         [&](HttpTransport& t, const std::string& key) {
             ChatClient client(t, "http://127.0.0.1:9/v1");
             CancelSignal cancel;
             (void)client.stream_generate(key, a_request(), cancel, sink);
         }},
        {"other server's key check", 200, kChatModels,
         [&](HttpTransport& t, const std::string& key) {
             ChatClient client(t, "http://127.0.0.1:9/v1");
             (void)client.list_models(key);
         }},
        // The key's header is built before these give up, and nothing is sent.
        {"other server's run with no model", 200, kChatStream,
         [&](HttpTransport& t, const std::string& key) {
             ChatClient client(t, "http://127.0.0.1:9/v1");
             CancelSignal cancel;
             (void)client.stream_generate(key, a_request(""), cancel, sink);
         }},
        {"other server's run cancelled before it went", 200, kChatStream,
         [&](HttpTransport& t, const std::string& key) {
             ChatClient client(t, "http://127.0.0.1:9/v1");
             CancelSignal cancel;
             cancel.fire();
             (void)client.stream_generate(key, a_request(), cancel, sink);
         }},
    };
    // A hosted service's long key, and a short one that fits inside a
    // string's own bytes (then the header list's block holds it).
    // The test's own copies are wiped too, or a later block could be handed
    // the old bytes and be found holding them.
    const std::vector<std::pair<const char*, const char*>> keys = {
        {"long key", "AIzaKeyCopiesTestQ7x2Vb9Lm4Np8Rt3Wz"}, {"short key", "Kq7Zp2Xw"}};
    for (const auto& [kind, key_text] : keys) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + kind);
            WipingTransport transport;
            transport.status = c.status;
            transport.body = c.body;
            std::string key = key_text;
            const WipeOnExit wipe_key(key);
            g_needle_size = std::strlen(key_text);
            std::memcpy(g_needle, key_text, g_needle_size);
            g_freed_with_key = 0;
            g_watching = true;
            c.call(transport, key);
            g_watching = false;
            EXPECT_EQ(g_freed_with_key.load(), 0);
            EXPECT_LE(transport.started, 1);
        }
    }
}

// The watch itself works: a string grown past its block frees the old one
// with the key in it.
TEST(KeyCopies, TheWatchSeesAGrownStringsOldBlock) {
    const char* key_text = "AIzaKeyCopiesTestQ7x2Vb9Lm4Np8Rt3Wz";
    g_needle_size = std::strlen(key_text);
    std::memcpy(g_needle, key_text, g_needle_size);
    g_freed_with_key = 0;
    std::string key = key_text;
    g_watching = true;
    std::string header = "Bearer " + std::string(key);
    g_watching = false;
    EXPECT_GE(g_freed_with_key.load(), 1);
    wipe(header);
    wipe(key);
}

}  // namespace
}  // namespace pelkora
