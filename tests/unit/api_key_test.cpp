// The key check and the key helpers, against a scripted HTTP transport and an
// in-memory credential store: no sockets, no keyring.

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/api_key.hpp"
#include "gemini/client.hpp"
#include "gemini/errors.hpp"
#include "gemini/request.hpp"
#include "provider/chat_provider.hpp"

namespace pelkora {
namespace {

// Runs set_api_key, key_hint, delete_api_key and set_server_key against doubles that stand in for
// the network and the credential store. A test queues answers on the transport, and a call that
// probes a key goes through the client to start(), which records the request and returns an
// exchange that plays one queued answer back. The assertions then compare the returned text, the
// recorded requests and what the store holds. Answers have to be queued before the call that uses
// them, and within one test the queue, the requests and the store carry over from call to call.
struct ScriptedResponse {
    std::uint16_t status = 200;
    std::string body;
};

class ScriptedExchange final : public HttpExchange {
public:
    explicit ScriptedExchange(ScriptedResponse response) : response_(std::move(response)) {}
    // Answers at once and ignores both the deadline and the cancel signal, so timeouts and
    // cancellation cannot be tested with this double.
    HeadWait wait_head(Deadline, const CancelSignal*) override {
        return HttpHead{response_.status};
    }
    // The whole body comes as one chunk and every later call reports the end. An empty body goes
    // straight to the end, so the reader gets no zero-length chunk.
    ChunkWait next_chunk(Deadline, const CancelSignal*) override {
        if (sent_) return HttpEnd{};
        sent_ = true;
        if (response_.body.empty()) return HttpEnd{};
        return HttpChunk{response_.body};
    }

private:
    ScriptedResponse response_;
    bool sent_ = false;
};

// Answers each request with the next scripted response and keeps the requests.
class ScriptedTransport final : public HttpTransport {
public:
    void answer(std::uint16_t status, std::string body) {
        script_.push_back({status, std::move(body)});
    }
    std::unique_ptr<HttpExchange> start(HttpRequest request) override {
        // Recorded before an answer is picked, so a request that nobody scripted still shows up in
        // the count.
        requests.push_back(std::move(request));
        // With nothing queued the caller gets a 500. The answer is copied out before the pop, and
        // the pop is guarded because pop_front on an empty deque is undefined.
        ScriptedResponse next =
            script_.empty() ? ScriptedResponse{500, "script ran out"} : script_.front();
        if (!script_.empty()) script_.pop_front();
        return std::make_unique<ScriptedExchange>(std::move(next));
    }
    std::vector<HttpRequest> requests;

private:
    std::deque<ScriptedResponse> script_;
};

// The fields are public so that a test can seed the state, force an error and look at the result.
// An unset key means nothing is stored, while an empty string counts as a stored key.
class MemoryStore final : public CredentialStore {
public:
    std::optional<std::string> read_api_key() override { return key; }
    Result<void> write_api_key(std::string_view k) override {
        // Counted before the forced error, so a count of zero proves that no write was even tried.
        ++writes;
        if (write_error) return fail(*write_error);
        key = std::string(k);
        return {};
    }
    Result<void> remove_api_key() override {
        // The trailing space and line end are there for the delete test, which expects the text
        // without them.
        if (!key) return fail("Elementas nerastas. \r\n");
        key.reset();
        return {};
    }
    std::optional<std::string> read_server_key(std::string_view address) override {
        const auto it = server_keys.find(std::string(address));
        if (it == server_keys.end()) return std::nullopt;
        return it->second;
    }
    Result<void> remove_server_key(std::string_view address) override {
        // Checked before the erase, so a forced failure leaves the entry in place.
        if (remove_error) return fail(*remove_error);
        // erase returns how many entries went, and zero means the address was unknown. The store
        // treats that as an error, yet set_server_key is expected to report success when there was
        // nothing to remove.
        if (server_keys.erase(std::string(address)) == 0) return fail("Elementas nerastas.");
        return {};
    }
    std::optional<std::string> key;
    std::optional<std::string> write_error;
    std::optional<std::string> remove_error;
    std::map<std::string, std::string> server_keys;
    int writes = 0;
};

// One complete server-sent event, closed by its blank line. It carries text, which a probe
// answered with 200 needs in order to pass.
constexpr const char* kTextEvent =
    "data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"OK\"}]}}]}\n\n";
constexpr const char* kKey20 = "AIzaSyA0123456789abc";  // exactly 20 bytes

// Compares names exactly, case included. The marker keeps a missing header apart from one that is
// present but empty.
std::string header(const HttpRequest& request, std::string_view name) {
    for (const auto& [k, v] : request.headers)
        if (k == name) return v;
    return "<absent>";
}

class SetApiKeyTest : public ::testing::Test {
protected:
    Result<void> set(std::string_view key) {
        return set_api_key(key, "probe-model", client, store);
    }
    // Declared before the client, which sends through it: members are built in this order and
    // destroyed in reverse.
    ScriptedTransport transport;
    GeminiClient client{transport, "http://gemini.test/v1beta"};
    MemoryStore store;
};

TEST_F(SetApiKeyTest, GoodKeyIsProbedWithThePingRequestAndStoredTrimmed) {
    transport.answer(200, kTextEvent);
    const std::string key = std::string(kKey20) + "xyz";

    ASSERT_TRUE(set(" \t" + key + "\r\n").ok());

    EXPECT_EQ(store.key, key);
    ASSERT_EQ(transport.requests.size(), 1u);
    const HttpRequest& probe = transport.requests[0];
    // The expected body comes from the same builder, so this checks the fields the probe passes
    // in, not the JSON layout.
    GenerateRequest expected{"probe-model", "Reply with OK.", "Ping", false, false, true};
    EXPECT_EQ(probe.body, build_request_body(expected));
    EXPECT_EQ(probe.url,
              "http://gemini.test/v1beta/models/probe-model:streamGenerateContent?alt=sse");
    EXPECT_EQ(header(probe, "x-goog-api-key"), key);
    EXPECT_EQ(probe.url.find(key), std::string::npos);
}

TEST_F(SetApiKeyTest, FormCheckRefusesWithoutSendingOrStoring) {
    const std::string form =
        "Tai nepanašu į raktą. Nukopijuok visą raktą iš aistudio.google.com/apikey.";
    // The entries with a gap inside are all over 20 bytes, so only the gap can refuse them. The
    // last one is 3 + 19 + 3 = 25 bytes as given, so it is refused only if trimming knows Unicode
    // spaces and happens before the length is measured.
    const std::vector<std::string> refused = {
        "",
        " \n\t",
        "AIzaSyA0123456789ab",              // 19 bytes
        "AIzaSyA0123456 789abcdef",         // space inside
        "AIzaSyA0123456\t789abcdef",        // tab inside
        "AIzaSyA0123456\u00A0789abcdef",    // no-break space inside
        "AIzaSyA0123456\u2028789abcdef",    // line separator inside
        "\u3000AIzaSyA0123456789ab\u3000",  // 19 bytes once the ideographic spaces go
    };
    for (const std::string& key : refused) {
        SCOPED_TRACE(key);
        auto result = set(key);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, form);
    }
    EXPECT_TRUE(transport.requests.empty());
    EXPECT_EQ(store.writes, 0);
}

TEST_F(SetApiKeyTest, TwentyBytesGoOnToTheProbeWhateverTheirScalarCount) {
    transport.answer(200, kTextEvent);
    EXPECT_TRUE(set(kKey20).ok());
    EXPECT_EQ(transport.requests.size(), 1u);

    // Ten two-byte letters pass the form check, but cannot travel in a
    // header: the probe fails as a network error before anything is sent.
    auto result = set("ąąąąąąąąąą");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, error_message({ErrorKind::network, {}}));
    // The key stored by the first call survives the failed second one.
    EXPECT_EQ(store.key, kKey20);
}

struct ProbeCase {
    const char* name;
    std::uint16_t status;
    std::string body;
    bool stored;
    std::string message;  // when not stored
};

TEST_F(SetApiKeyTest, ProbeOutcomeDecidesWhetherTheKeyIsStored) {
    // Both 429 rows count as success: a key that has hit its limit is still stored. A 200 without
    // any text is refused, whether the stream is empty or its event has no parts.
    const std::vector<ProbeCase> cases = {
        {"rate limited", 429, R"({"error":{"code":429,"message":"Resource exhausted"}})", true, ""},
        {"daily quota", 429,
         R"({"error":{"code":429,"message":"Quota exceeded","details":[{"quotaId":"GenerateRequestsPerDayPerProject"}]}})",
         true, ""},
        {"empty stream", 200, "", false, "Gemini grąžino klaidą: tuščias atsakymas"},
        {"stream without text", 200, "data: {\"candidates\":[{\"finishReason\":\"STOP\"}]}\n\n",
         false, "Gemini grąžino klaidą: tuščias atsakymas"},
        {"invalid key", 400,
         R"({"error":{"code":400,"message":"API key not valid. Please pass a valid API key.","details":[{"reason":"API_KEY_INVALID"}]}})",
         false, error_message({ErrorKind::bad_key, {}})},
        {"forbidden", 403, "{}", false, error_message({ErrorKind::bad_key, {}})},
        {"overloaded", 503, "", false, error_message({ErrorKind::overloaded, {}})},
        {"model gone", 404, "", false, error_message({ErrorKind::model_gone, {}})},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each row, because a row that stores leaves kKey20 behind. Without this the
        // daily quota row would pass with no write at all, and the empty stream row would find the
        // wrong key.
        store.key = "previous-key-kept-000";
        transport.answer(c.status, c.body);
        auto result = set(kKey20);
        if (c.stored) {
            EXPECT_TRUE(result.ok());
            EXPECT_EQ(store.key, kKey20);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().message, c.message);
            EXPECT_EQ(store.key, "previous-key-kept-000");
        }
    }
}

TEST_F(SetApiKeyTest, WriteFailureGivesTheStoresTextWithoutTrailingSpace) {
    // The probe has to succeed, or the write that is meant to fail would not be reached.
    transport.answer(200, kTextEvent);
    store.write_error = "Raktinė užrakinta.\n";
    auto result = set(kKey20);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "Raktinė užrakinta.");
}

TEST(KeyHint, EightBulletsAndTheLastFourCharacters) {
    const std::string bullets = "••••••••";
    struct Case {
        std::optional<std::string> stored;
        std::optional<std::string> hint;
    };
    // The tail is counted in characters, not bytes: "čęėį" is 8 bytes and "x😀yz" is 7, and both
    // are four characters. A key shorter than four is shown whole after the bullets, and a stored
    // empty key gives the bullets alone.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {"AIzaSyA0123456789abcWXYZ", bullets + "WXYZ"},
        {"abc", bullets + "abc"},
        {"", bullets},
        {"AIzaSyA0123456789ąčęėį", bullets + "čęėį"},
        {"key-ending-in-an-emoji-x😀yz", bullets + "x😀yz"},
    };
    for (const Case& c : cases) {
        MemoryStore store;
        store.key = c.stored;
        EXPECT_EQ(key_hint(store), c.hint) << c.stored.value_or("<none>");
        EXPECT_EQ(has_api_key(store), c.stored.has_value());
    }
}

TEST(DeleteApiKey, RemovesTheKeyOrReportsTheStoresTextTrimmed) {
    MemoryStore store;
    store.key = "stored-key-0123456789";
    EXPECT_TRUE(delete_api_key(store).ok());
    EXPECT_FALSE(has_api_key(store));

    // The first call emptied the store, so this one gets its "not found" error, with the trailing
    // whitespace cut off.
    auto again = delete_api_key(store);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, "Elementas nerastas.");
}

TEST(SetServerKey, AnEmptyKeyTakesTheStoredOneAwayOrSaysWhyItStays) {
    // The same string is the server's address and the name its key is stored under, so the entries
    // below have to use it exactly.
    const std::string base = "http://localhost:8080/v1";
    const ProviderChoice server{ProviderKind::openai_compatible, base, "m"};
    ScriptedTransport transport;
    ChatProvider provider(transport, base);
    MemoryStore store;

    EXPECT_TRUE(set_server_key("", server, provider, store).ok());  // nothing was stored
    store.server_keys[base] = "sk-kept";
    // A key of blanks alone is treated like an empty one and removes the stored key.
    EXPECT_TRUE(set_server_key(" ", server, provider, store).ok());
    EXPECT_TRUE(store.server_keys.empty());

    // The key is still there and would still be sent: not a success.
    store.server_keys[base] = "sk-kept";
    store.remove_error = "Raktinė užrakinta.\n";
    auto kept = set_server_key("", server, provider, store);
    ASSERT_FALSE(kept.ok());
    EXPECT_EQ(kept.error().message, "Raktinė užrakinta.");
    EXPECT_EQ(store.server_keys.at(base), "sk-kept");
    // None of the three calls contacts the server: taking a key away needs no probe.
    EXPECT_TRUE(transport.requests.empty());
}

}  // namespace
}  // namespace pelkora
