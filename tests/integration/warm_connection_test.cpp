// The connection made at the press, over libcurl against a stand-in that
// keeps its connections open: the warm-up sends nothing and the run takes
// its connection; a connection left unused ends at its time and never
// stands in a run's way; one the server closed meanwhile is replaced
// without an error; and a press with nothing selected costs the server
// nothing but the connection.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "app/hotkeys.hpp"
#include "app/tray_menu.hpp"
#include "app/warm_up.hpp"
#include "app/windows.hpp"
#include "commands/dispatch.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/keep_alive_stand_in.hpp"
#include "fakes/tls_stand_in.hpp"
#include "fakes/unanswered_port.hpp"
#include "gemini/client.hpp"
#include "gemini/curl/curl_transport.hpp"
#include "integration/run_events.hpp"

namespace pelkora {
namespace {

using namespace std::chrono_literals;
using test::KeepAliveStandIn;
using Seen = KeepAliveStandIn::Seen;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kKey = "AIzaSyWarmTestKey-000";
constexpr auto kLimit = 20s;

// One streamed call as a run makes it; the text it got, or the failure.
std::string run_once(HttpTransport& transport, const std::string& base) {
    GeminiClient client(transport, base);
    GenerateRequest request;
    request.model = "gemini-test";
    request.user_text = "Sveikas";
    CancelSignal cancel;
    std::string text;
    const auto outcome = client.stream_generate(kKey, request, cancel, [&](const StreamEvent& e) {
        if (const auto* t = std::get_if<event::Text>(&e)) text += t->text;
    });
    if (!outcome) return "failed: " + outcome.error().detail;
    return text;
}

std::string run_once(HttpTransport& transport, const KeepAliveStandIn& server) {
    return run_once(transport, server.origin() + "/v1beta");
}

TEST(WarmConnectionTest, TheWarmUpSendsNothingAndTheRunTakesItsConnection) {
    KeepAliveStandIn server;
    CurlTransport transport;
    transport.warm(server.origin() + "/v1beta");
    ASSERT_TRUE(server.wait_for([](const Seen& s) { return s.accepted == 1; }, kLimit));
    // Pressed again: the live connection is kept, so none is made.
    transport.warm(server.origin() + "/v1beta");
    EXPECT_FALSE(server.wait_for(
        [](const Seen& s) { return s.accepted > 1 || !s.received.at(0).empty(); }, 300ms));

    EXPECT_EQ(run_once(transport, server), "Labas");
    const Seen seen = server.seen();
    EXPECT_EQ(seen.accepted, 1u);
    EXPECT_THAT(seen.request_on, ElementsAre(0u));
    // The first byte the connection carried is the run's request line: the
    // warm-up wrote nothing, no key above all.
    EXPECT_THAT(seen.received.at(0), StartsWith("POST /v1beta/models/gemini-test:"));
}

// Over TLS the press does the handshake too, and still sends nothing: the
// first bytes the connection carries after it are the run's request. A
// press after a run finds that run's connection kept; one that the server
// closed (nginx's idle close: close_notify, then the TCP close) is replaced;
// one no run came for is closed by us at its time, never left busy.
class WarmTlsTest : public ::testing::Test {
protected:
    static CurlTransport::Options options_for(const test::TlsStandIn& server) {
        CurlTransport::Options options;
        options.ca_file = server.ca_file();
        return options;
    }
    static std::string base_of(const test::TlsStandIn& server) {
        return "https://127.0.0.1:" + std::to_string(server.port()) + "/v1beta";
    }
};

TEST_F(WarmTlsTest, ThePressDoesTheHandshakeAndTheRunSendsTheFirstBytes) {
    test::TlsStandIn server;
    CurlTransport transport(options_for(server));
    const std::string base = base_of(server);
    transport.warm(base);
    ASSERT_TRUE(server.wait_for([](const auto& s) { return s.handshakes() == 1; }, kLimit));
    // Pressed again: the live connection is kept (the session tickets the
    // server sent after the handshake wait unread on it), so none is made.
    transport.warm(base);
    EXPECT_FALSE(server.wait_for(
        [](const auto& s) { return s.connections() > 1 || !s.first_bytes().at(0).empty(); },
        300ms));

    EXPECT_EQ(run_once(transport, base), "Labas");
    EXPECT_EQ(server.connections(), 1u);
    EXPECT_EQ(server.handshakes(), 1u);
    EXPECT_THAT(server.first_bytes(), ElementsAre(StartsWith("POST /v1beta/models/gemini-test:")));
    transport.warm(base);
    EXPECT_EQ(run_once(transport, base), "Labas");
    EXPECT_EQ(server.connections(), 1u);
    EXPECT_EQ(server.request_times().size(), 2u);
}

TEST_F(WarmTlsTest, AConnectionNoRunCameForIsClosedAtItsTimeHavingCarriedNothing) {
    test::TlsStandIn server;
    CurlTransport::Options options = options_for(server);
    options.keep_unused = 300ms;
    CurlTransport transport(options);
    transport.warm(base_of(server));
    ASSERT_TRUE(server.wait_for([](const auto& s) { return s.handshakes() == 1; }, kLimit));
    ASSERT_TRUE(server.wait_for([](const auto& s) { return s.open_connections() == 0; }, kLimit));
    EXPECT_EQ(server.closed_idle(), 0u);  // we closed it, not the server
    EXPECT_THAT(server.first_bytes(), ElementsAre(""));

    // Paused: closed at once.
    CurlTransport paused(options_for(server));
    paused.warm(base_of(server));
    ASSERT_TRUE(server.wait_for([](const auto& s) { return s.handshakes() == 2; }, kLimit));
    paused.close_idle();
    ASSERT_TRUE(server.wait_for([](const auto& s) { return s.open_connections() == 0; }, kLimit));
    EXPECT_THAT(server.first_bytes(), ElementsAre("", ""));
}

TEST_F(WarmTlsTest, AConnectionTheServerClosedIsReplacedWithoutAnError) {
    test::TlsStandIn server(1000ms);
    CurlTransport transport(options_for(server));
    const std::string base = base_of(server);

    // Made at the press, closed before its run came: the run connects anew.
    transport.warm(base);
    ASSERT_TRUE(server.wait_for([](const auto& s) { return s.closed_idle() == 1; }, kLimit));
    EXPECT_EQ(run_once(transport, base), "Labas");
    EXPECT_EQ(server.connections(), 2u);

    // Kept from that run and closed meanwhile: the press sees it closed and
    // makes a new one, which the run takes.
    ASSERT_TRUE(server.wait_for([](const auto& s) { return s.closed_idle() == 2; }, kLimit));
    transport.warm(base);
    ASSERT_TRUE(server.wait_for([](const auto& s) { return s.handshakes() == 3; }, kLimit));
    EXPECT_EQ(run_once(transport, base), "Labas");
    EXPECT_EQ(server.connections(), 3u);
    EXPECT_THAT(server.first_bytes(), ElementsAre("", StartsWith("POST "), StartsWith("POST ")));
}

// Sets an environment variable for the scope, or unsets it (nullptr).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(WarmConnectionTest, NoWarmUpWhereTheEnvironmentNamesAProxyForTheServer) {
    // The run would go through the proxy; a connection of the warm-up's own
    // would go straight past it.
    KeepAliveStandIn server;
    CurlTransport transport;
    const std::string base = server.origin() + "/v1beta";
    {
        const ScopedEnv no_proxy("no_proxy", nullptr), no_proxy_upper("NO_PROXY", nullptr);
        for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) {
            SCOPED_TRACE(name);
            const ScopedEnv proxy(name, "http://127.0.0.1:9");
            transport.warm(base);
        }
        // Exempted by a list it cannot read whole: still none.
        const ScopedEnv proxy("http_proxy", "http://127.0.0.1:9");
        const ScopedEnv ranges("no_proxy", "127.0.0.0/8");
        transport.warm(base);
    }
    EXPECT_FALSE(server.wait_for([](const Seen& s) { return s.accepted > 0; }, 300ms));

    // Exempted by name: the warm-up goes where the run goes, straight there.
    const ScopedEnv proxy("http_proxy", "http://127.0.0.1:9");
    const ScopedEnv exempt("no_proxy", "example.org, 127.0.0.1");
    transport.warm(base);
    ASSERT_TRUE(server.wait_for([](const Seen& s) { return s.accepted == 1; }, kLimit));
    EXPECT_EQ(run_once(transport, server), "Labas");
    EXPECT_EQ(server.seen().accepted, 1u);
}

TEST(WarmConnectionTest, AnUnusedConnectionEndsAtItsTimeOrWhenAskedAndNeverStandsInTheWay) {
    KeepAliveStandIn server;
    CurlTransport::Options options;
    options.keep_idle = 500ms;
    CurlTransport transport(options);
    const std::string base = server.origin() + "/v1beta";

    // A press that ends with nothing selected: its connection is free for
    // the next press's run.
    transport.warm(base);
    EXPECT_EQ(run_once(transport, server), "Labas");
    EXPECT_EQ(server.seen().accepted, 1u);
    // Then nothing more: we close it, not the server.
    ASSERT_TRUE(server.wait_for([](const Seen& s) { return s.open == 0; }, kLimit));
    EXPECT_EQ(server.seen().closed_idle, 0u);

    // A press with nothing selected and no run after it: the connection it
    // made ends too, sooner.
    options.keep_unused = 300ms;
    CurlTransport unused(options);
    unused.warm(base);
    ASSERT_TRUE(server.wait_for([](const Seen& s) { return s.accepted == 2; }, kLimit));
    ASSERT_TRUE(server.wait_for([](const Seen& s) { return s.open == 0; }, kLimit));
    EXPECT_TRUE(server.seen().received.at(1).empty());

    // Paused: closed at once, whether used or not.
    CurlTransport keeping;
    EXPECT_EQ(run_once(keeping, server), "Labas");
    keeping.warm(base);  // the live connection is kept: no new one
    ASSERT_TRUE(server.wait_for([](const Seen& s) { return s.open == 1; }, kLimit));
    keeping.close_idle();
    ASSERT_TRUE(server.wait_for([](const Seen& s) { return s.open == 0; }, kLimit));
    EXPECT_EQ(server.seen().accepted, 3u);
    CurlTransport parked;
    parked.warm(base);
    ASSERT_TRUE(server.wait_for([](const Seen& s) { return s.open == 1; }, kLimit));
    parked.close_idle();
    ASSERT_TRUE(server.wait_for([](const Seen& s) { return s.open == 0; }, kLimit));
    EXPECT_EQ(server.seen().accepted, 4u);
    EXPECT_EQ(server.seen().closed_idle, 0u);
}

TEST(WarmConnectionTest, AConnectionTheServerClosedIsReplacedWithoutAnError) {
    struct Case {
        const char* name;
        bool closed_idle;  // the server's keep-alive ended before the press
        bool warm;         // the press warmed before the run
        bool dropped;      // the server closed just as the request came
    };
    for (const Case c : {Case{"closed while idle, warmed at the press", true, true, false},
                         Case{"closed while idle, no warm-up", true, false, false},
                         Case{"closed as the request came, warmed", false, true, true},
                         Case{"closed as the request came, no warm-up", false, false, true}}) {
        SCOPED_TRACE(c.name);
        KeepAliveStandIn server(c.closed_idle ? 1000ms : 0ms);
        CurlTransport transport;
        ASSERT_EQ(run_once(transport, server), "Labas");
        if (c.closed_idle) {
            ASSERT_TRUE(server.wait_for([](const Seen& s) { return s.closed_idle == 1; }, kLimit));
        }
        if (c.dropped) server.drop_requests_on_used_connections();
        if (c.warm) transport.warm(server.origin() + "/v1beta");
        EXPECT_EQ(run_once(transport, server), "Labas");
        const Seen seen = server.seen();
        EXPECT_EQ(seen.accepted, 2u);
        // A dropped request was sent once more, on the new connection.
        if (c.dropped)
            EXPECT_THAT(seen.request_on, ElementsAre(0u, 0u, 1u));
        else
            EXPECT_THAT(seen.request_on, ElementsAre(0u, 1u));
    }

    // The connection a press made, closed before its run came.
    KeepAliveStandIn server(1000ms);
    CurlTransport transport;
    transport.warm(server.origin() + "/v1beta");
    ASSERT_TRUE(server.wait_for([](const Seen& s) { return s.closed_idle == 1; }, kLimit));
    EXPECT_EQ(run_once(transport, server), "Labas");
    EXPECT_EQ(server.seen().accepted, 2u);
    EXPECT_THAT(server.seen().request_on, ElementsAre(1u));
}

TEST(WarmConnectionTest, AnExchangeWaitingForAWarmUpEndsAtOnceWhenCancelled) {
    test::UnansweredPort unanswered;
    CurlTransport::Options options;
    options.warm_limit = 4s;
    CurlTransport transport(options);
    const std::string url = unanswered.origin() + "/v1beta/x";
    auto warming = std::async(std::launch::async, [&] { transport.warm(url); });
    // Time for the warm-up to start connecting; were it not under way yet,
    // the exchange would connect itself, and the signal end that as soon.
    std::this_thread::sleep_for(100ms);
    auto exchange = transport.start(HttpRequest{"GET", url, {}, {}});
    CancelSignal cancel;
    std::thread firing([&] {
        std::this_thread::sleep_for(100ms);
        cancel.fire();
    });
    const auto started = std::chrono::steady_clock::now();
    const auto waited = exchange->wait_head(std::chrono::steady_clock::now() + 60s, &cancel);
    const auto took = std::chrono::steady_clock::now() - started;
    firing.join();
    EXPECT_TRUE(std::holds_alternative<HttpCancelled>(waited));
    EXPECT_LT(took, 3s);  // well before the warm-up gives up
    warming.get();
}

// The press as the program makes it: the fake desktop, the real transport.
class WarmPressTest : public ::testing::Test {
protected:
    void SetUp() override {
        Settings settings = default_settings();
        settings.model = "gemini-test";
        app.state = std::make_unique<AppState>(
            std::filesystem::temp_directory_path() / "pelkora-warm-test-unused.json", settings,
            std::make_shared<GeminiClient>(transport, server.origin() + "/v1beta"));
        fakes.credentials.key = kKey;
        (void)popup_window(fakes.shell, window::result, 470, 260);
        fakes.desk.foreground_window = ForegroundWindow{0x400001, false};
    }
    void TearDown() override { fakes.stop(); }

    KeepAliveStandIn server;
    CurlTransport transport;
    test::FakePlatform fakes;
    App app{fakes.platform()};
};

TEST_F(WarmPressTest, APressConnectsWhileTheKeysAreHeldAndTheRunUsesThatConnection) {
    // Nothing selected: the connection is made, nothing is sent on it.
    fakes.desk.locked([](test::FakeDesk& d) { return d.program.selection.reset(), 0; });
    on_mode_hotkey(app, ModeId::santrauka);
    ASSERT_TRUE(test::wait_until(fakes, [&] { return test::run_ended(fakes); }));
    EXPECT_THAT(test::result_events(fakes).back(), HasSubstr(R"("title":"Nepažymėtas tekstas")"));
    ASSERT_TRUE(server.wait_for([](const Seen& s) { return s.accepted == 1; }, kLimit));
    fakes.join_workers();
    EXPECT_TRUE(server.seen().received.at(0).empty());
    EXPECT_TRUE(server.seen().request_on.empty());

    // The next press's run goes out on it.
    fakes.shell.log.clear();
    fakes.desk.locked([](test::FakeDesk& d) {
        d.program.selection = "Tekstas";
        d.program.copies_on = d.copies_sent + 1;
        return 0;
    });
    on_mode_hotkey(app, ModeId::santrauka);
    ASSERT_TRUE(test::wait_until(fakes, [&] { return test::run_ended(fakes); }));
    EXPECT_THAT(test::result_events(fakes).back(), StartsWith("run:done "));
    const Seen seen = server.seen();
    EXPECT_EQ(seen.accepted, 1u);
    EXPECT_THAT(seen.request_on, ElementsAre(0u));

    // Paused: the kept connection is closed, and a press (the command
    // line's way in does not look at the grabs) makes none.
    toggle_pause(app);
    ASSERT_TRUE(server.wait_for([](const Seen& s) { return s.open == 0; }, kLimit));
    on_mode_hotkey(app, ModeId::santrauka);
    on_menu_hotkey(app);
    std::promise<void> queued_before;
    fakes.tasks->run([&] { queued_before.set_value(); });
    queued_before.get_future().wait();
    EXPECT_EQ(server.seen().accepted, 1u);
}

// The views' follow-up field and the menu's instruction field: their focus
// warms as a press does, focus churn does not reconnect, a pause stops it.
TEST_F(WarmPressTest, AFieldsFocusWarmsAtMostOnceInAWhileAndNeverWhilePaused) {
    const auto focused = [&](std::string_view window) {
        auto out = std::make_shared<test::SettledBox>();
        handle_command(app, CommandCall{std::string(window), "warm_up", nlohmann::json::object()},
                       std::make_unique<test::CapturingReply>(out));
        EXPECT_TRUE(out->now().value.has_value());  // settled at once, on the event loop
    };
    focused(window::result);
    fakes.settle();  // the pool's one thread: the warm-up is over
    ASSERT_TRUE(server.wait_for([](const Seen& s) { return s.accepted == 1; }, kLimit));
    // The connection gone (the server's end, say): focus moving back and
    // forth in the next seconds does not try again.
    transport.close_idle();
    ASSERT_TRUE(server.wait_for([](const Seen& s) { return s.open == 0; }, kLimit));
    for (int i = 0; i < 5; ++i) focused(i % 2 ? window::menu : window::result);
    fakes.desk.clock.sleep_for(field_warm_interval - 1s);
    focused(window::menu);
    EXPECT_EQ(server.seen().accepted, 1u);
    // After a while it does.
    fakes.desk.clock.sleep_for(1s);
    focused(window::menu);
    fakes.settle();
    ASSERT_TRUE(server.wait_for([](const Seen& s) { return s.accepted == 2; }, kLimit));

    toggle_pause(app);
    ASSERT_TRUE(server.wait_for([](const Seen& s) { return s.open == 0; }, kLimit));
    fakes.desk.clock.sleep_for(field_warm_interval);
    focused(window::result);
    fakes.settle();
    EXPECT_EQ(server.seen().accepted, 2u);
    EXPECT_TRUE(server.seen().request_on.empty());
}

}  // namespace
}  // namespace pelkora
