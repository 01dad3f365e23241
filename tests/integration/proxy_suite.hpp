#pragma once
// Which requests go past the proxy the environment names: every proxy
// variable points at a recording stand-in, and no_proxy is taken away (the
// test command sets it for 127.0.0.1 and localhost, which would hide the
// fault). A local server on 127.0.0.2 is asked directly, keys or not, and
// the preset probes too; a hosted https:// server still goes through the
// proxy, as the user set it. Included once per transport by a *_test.cpp that
// first gives `make_transport_under_test` (the transport as the system's
// proxy settings would open it once the variables are set),
// `set_variable` and `unset_variable` for its system, and in `ProxyFacts`
// what the cases may expect of it.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

#include "commands/servers.hpp"
#include "fakes/chat_stand_in.hpp"
#include "openai/client.hpp"

namespace pelkora {
namespace {

using namespace std::chrono_literals;
using test::chat_base;
using test::chat_response;
using test::delta_json;
using test::GeminiStandIn;
using test::models_response;

constexpr std::string_view kServerKey = "sk-local-0123456789";

class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string at = "http://" + proxy.host();
        for (const char* name : {"no_proxy", "NO_PROXY"}) {
            keep(name);
            unset_variable(name);
        }
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            keep(name);
            set_variable(name, at.c_str());
        }
        // After the variables: a transport may read them as it opens.
        transport = make_transport_under_test();
    }
    void TearDown() override {
        transport.reset();
        for (const auto& [name, value] : kept) {
            if (value)
                set_variable(name.c_str(), value->c_str());
            else
                unset_variable(name.c_str());
        }
    }

    // Nothing came to the proxy, now or a moment later.
    void expect_proxy_untouched() {
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(proxy.connections(), 0u);
        EXPECT_TRUE(proxy.requests().empty()) << proxy.requests().front().head;
    }

    GeminiStandIn proxy;      // the recording socket, on 127.0.0.1
    GeminiStandIn server{2};  // a local model server, on 127.0.0.2
    std::unique_ptr<HttpTransport> transport;

private:
    void keep(const char* name) {
        const char* value = std::getenv(name);
        kept.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> kept;
};

// The fault is reachable: a request not marked direct does go to the proxy,
// with the key in it.
TEST_F(ProxyTest, TheEnvironmentsProxyTakesWhatIsNotSentDirectly) {
    auto exchange = transport->start(HttpRequest{
        "GET", chat_base(server) + "/models", {{"authorization", "Bearer sk-seen-by-proxy"}}, {}});
    (void)exchange->wait_head(std::chrono::steady_clock::now() + 10s, nullptr);
    ASSERT_TRUE(proxy.wait_for_requests(1, 10s));
    EXPECT_EQ(proxy.requests().at(0).target, chat_base(server) + "/models");
    EXPECT_EQ(proxy.requests().at(0).header("authorization"), "Bearer sk-seen-by-proxy");
    EXPECT_EQ(server.connections(), 0u);
}

TEST_F(ProxyTest, ALocalServerIsAskedDirectlyWithAKeyOrWithout) {
    ChatClient client(*transport, chat_base(server), CallLimits{10s, 10s, 10s});
    server.push(models_response({"llama3.2"}));
    server.push(models_response({"llama3.2"}));
    server.push(chat_response({delta_json("Labas"), delta_json("", "stop")}));
    EXPECT_TRUE(client.list_models("").ok());
    EXPECT_TRUE(client.list_models(kServerKey).ok());
    GenerateRequest request;
    request.model = "llama3.2";
    request.user_text = "Sveikas";
    std::string shown;
    const CancelSignal never;
    const auto run = client.stream_generate(kServerKey, request, never, [&](const StreamEvent& e) {
        if (auto* text = std::get_if<event::Text>(&e)) shown += text->text;
    });
    ASSERT_TRUE(run.ok()) << to_run_error(run.error()).message;
    EXPECT_EQ(shown, "Labas");
    ASSERT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(server.requests().at(2).header("authorization"), "Bearer " + std::string(kServerKey));
    expect_proxy_untouched();
}

// A proxy's refusal must not pass for a running server either.
TEST_F(ProxyTest, TheProbesAskTheLocalAddressesDirectly) {
    const std::string base = chat_base(server);
    const std::vector<ServerPreset> presets = {{"Stand-in", base}};
    server.push(models_response({"qwen3"}));
    const auto probed = probe_presets(*transport, presets, 10s);
    ASSERT_EQ(probed.size(), 1u);
    EXPECT_TRUE(probed.at(0).running);
    EXPECT_EQ(server.requests().size(), 1u);
    expect_proxy_untouched();
}

// A hosted server over https:// follows the proxy: it sees only the tunnel's
// CONNECT, never the key.
TEST_F(ProxyTest, AHostedHttpsServerStillGoesThroughTheProxy) {
    ChatClient client(*transport, "https://hosted.pelkora.test/v1", CallLimits{10s, 10s, 10s});
    EXPECT_FALSE(client.list_models(kServerKey).ok());
    ASSERT_TRUE(proxy.wait_for_requests(1, 10s));
    const auto connect = proxy.requests().at(0);
    EXPECT_EQ(connect.method, "CONNECT");
    EXPECT_EQ(connect.target, "hosted.pelkora.test:443");
    if (ProxyFacts::tunnel_request_is_bare)
        EXPECT_EQ(connect.head.find(kServerKey), std::string::npos) << connect.head;
    EXPECT_EQ(server.connections(), 0u);
}

}  // namespace
}  // namespace pelkora
