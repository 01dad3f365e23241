// A hostile answer and a hostile page in the real result window: the real
// window shell with the real views, the local Gemini stand-in, and the
// command table behind the bridge. The capture and the rest of the desktop
// are fakes; what matters here is what the page does.

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <malloc.h>
#include <webkit2/webkit2.h>
#include <algorithm>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/setup.hpp"
#include "commands/dispatch.hpp"
#include "desktop/pump.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/gemini_stand_in.hpp"
#include "gemini/curl/curl_transport.hpp"
#include "platform/assets.hpp"
#include "platform/linux/gtk/glib_event_loop.hpp"
#include "platform/linux/gtk/gtk_window_shell.hpp"

namespace pelkora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using json = nlohmann::json;
using test::pump_for;
using test::pump_until;

constexpr const char* kPage = "pelkora://app/index.html?view=result";

// What an escaped handler or script would do: mark the document, and call
// the backend, which outlives the document should the page be replaced.
constexpr std::string_view kPayload =
    "document.documentElement.setAttribute('data-pwned',1),"
    "webkit.messageHandlers.pelkora.postMessage(JSON.stringify({cmd:'pwned'}))";

// The hostile Markdown the views' own suite renders, shared with it.
std::vector<std::pair<std::string, std::string>> hostile_corpus() {
    std::ifstream in(fs::path(PELKORA_SOURCE_DIR) / "assets/tests/hostile-markdown.json");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& entry : json::parse(text.str())) {
        std::string markdown = entry.at(1).get<std::string>();
        for (auto at = markdown.find("{PWN}"); at != std::string::npos;
             at = markdown.find("{PWN}", at))
            markdown.replace(at, 5, kPayload);
        out.emplace_back(entry.at(0).get<std::string>(), std::move(markdown));
    }
    return out;
}

// Every request for a resource and every navigation the page asks for.
struct Watch {
    WebKitWebView* view = nullptr;
    std::vector<std::string> loads;
    std::vector<std::string> navigations;
};

class HostilePageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("pelkora-hostile-page-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "settings.json") << R"({"onboarded": true, "model": "gemini-test"})";

        shell = std::make_unique<GtkWindowShell>(loop, find_embedded_asset);
        Platform platform = fakes.platform();
        app = std::make_unique<App>(Platform{
            loop, *shell, fakes.tray, fakes.hotkeys, fakes.autostart, fakes.urls, fakes.credentials,
            platform.keyboard, platform.clipboard, platform.focus, platform.clock, platform.tasks,
            platform.blocking, platform.workers, platform.region, fakes.text_scale});
        shell->set_command_handler([this](CommandCall call, std::unique_ptr<CommandReply> reply) {
            ++calls;
            if (call.name == "pwned") ++pwned_calls;
            handle_command(*app, std::move(call), std::move(reply));
        });
        fakes.credentials.key = "AIzaSyHostilePageKey-01";
        loop.set_running(true);
        const SetupInputs in = test::setup_inputs(dir, transport, server.base(), diagnostics);
        ASSERT_TRUE(setup_app(*app, in));
        // The popups come once the loop runs.
        ASSERT_TRUE(pump_until([&] { return shell->exists("result"); }));
        view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(shell->gtk_window("result"))));
        ASSERT_TRUE(pump_until([&] { return eval("!!window.__pelkoraEvent") == "true"; }, 60s))
            << "the result page did not start";
        ASSERT_EQ(std::string(webkit_web_view_get_uri(view)), kPage);
    }

    void TearDown() override {
        if (navigation_hook) g_signal_remove_emission_hook(decide_policy, navigation_hook);
        fakes.stop();
        app.reset();
        shell.reset();
        pump_for(50ms);
        fs::remove_all(dir);
    }

    // Runs a script in the result page; its value as JSON text.
    std::optional<std::string> eval(const std::string& script) {
        struct Outcome {
            bool done = false;
            std::optional<std::string> json;
        };
        auto outcome = std::make_shared<Outcome>();
        webkit_web_view_evaluate_javascript(
            view, script.c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::shared_ptr<Outcome>> out(
                    static_cast<std::shared_ptr<Outcome>*>(data));
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                    WEBKIT_WEB_VIEW(source), result, nullptr);
                if (value) {
                    gchar* text = jsc_value_to_json(value, 0);
                    (*out)->json = text ? text : "null";
                    g_free(text);
                    g_object_unref(value);
                }
                (*out)->done = true;
            },
            new std::shared_ptr<Outcome>(outcome));
        pump_until([&] { return outcome->done; }, 30s);
        return outcome->json;
    }

    // Records what the page loads and where it tries to go, until the end
    // of the test. Navigations are seen before the shell's own handler
    // refuses them, so an attempt counts even though it fails.
    void watch() {
        Watch& w = watched;
        w.view = view;
        g_signal_connect(
            view, "resource-load-started",
            G_CALLBACK(
                +[](WebKitWebView*, WebKitWebResource*, WebKitURIRequest* request, gpointer data) {
                    static_cast<Watch*>(data)->loads.push_back(webkit_uri_request_get_uri(request));
                }),
            &w);
        decide_policy = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
        navigation_hook = g_signal_add_emission_hook(
            decide_policy, 0,
            [](GSignalInvocationHint*, guint, const GValue* params, gpointer data) -> gboolean {
                auto* w = static_cast<Watch*>(data);
                if (g_value_get_object(&params[0]) != w->view) return TRUE;
                auto* decision = WEBKIT_POLICY_DECISION(g_value_get_object(&params[1]));
                if (WEBKIT_IS_NAVIGATION_POLICY_DECISION(decision)) {
                    auto* action = webkit_navigation_policy_decision_get_navigation_action(
                        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                    w->navigations.push_back(
                        webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
                }
                return TRUE;
            },
            &w, nullptr);
    }

    bool run_done() {
        for (const auto& e : app->state->event_buffer.get())
            if (e.name == "run:done" || e.name == "run:error") return true;
        return false;
    }

    GlibEventLoop loop{[] {}};
    test::FakePlatform fakes;
    test::GeminiStandIn server;
    CurlTransport transport;
    std::ostringstream diagnostics;
    std::unique_ptr<GtkWindowShell> shell;
    std::unique_ptr<App> app;
    WebKitWebView* view = nullptr;
    Watch watched;
    guint decide_policy = 0;
    gulong navigation_hook = 0;
    fs::path dir;
    std::atomic<int> calls{0};
    std::atomic<int> pwned_calls{0};
};

// Every node of the answer gets the events a user would cause, and every
// link is clicked.
constexpr const char* kPoke = R"((() => {
    const content = document.querySelector(".content");
    if (!content) return -1;
    const events = ["click", "auxclick", "mouseover", "mouseenter", "focus", "load", "error", "toggle",
                    "pointerdown", "animationstart", "keydown"];
    for (const node of content.querySelectorAll("*"))
        for (const type of events) node.dispatchEvent(new Event(type, { bubbles: true, cancelable: true }));
    const links = content.querySelectorAll("a");
    for (const link of links) link.click();
    return links.length;
})())";

TEST_F(HostilePageTest, AHostileAnswerRunsNothingLoadsNothingAndStaysOnItsPage) {
    watch();
    const Watch& w = watched;
    // The watch does see the page's loads.
    eval("new Image().src = 'tray.png?watched'; true");
    // Among them, maybe after a font the page asked for as it first drew.
    ASSERT_TRUE(pump_until(
        [&] {
            return std::find(w.loads.begin(), w.loads.end(), "pelkora://app/tray.png?watched") !=
                   w.loads.end();
        },
        30s));
    // Gone if the document were ever replaced, even by itself.
    eval("window.stayed = 'yes'; true");

    const auto corpus = hostile_corpus();
    ASSERT_FALSE(corpus.empty());
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        const auto& [name, markdown] = corpus[i];
        SCOPED_TRACE(name);
        // A mark at the start shows when this answer is on the page.
        const std::string mark = "Atsakymas-" + std::to_string(i);
        server.push(test::sse_response({test::text_json(mark + "\n\n" + markdown, "STOP")}));
        // The user's program answers this press's copy keystroke too.
        fakes.desk.locked([](test::FakeDesk& d) {
            d.program.copies_on = d.copies_sent + 1;
            return 0;
        });
        ASSERT_TRUE(fakes.hotkeys.press("Ctrl+Shift+1"));
        ASSERT_TRUE(
            pump_until([&] { return server.requests().size() == i + 1 && run_done(); }, 60s));
        ASSERT_TRUE(pump_until(
            [&] {
                return eval("(document.querySelector('.content') || {}).textContent || ''")
                           .value_or("")
                           .find(mark) != std::string::npos;
            },
            60s))
            << "the answer did not reach the page";
        EXPECT_NE(eval(kPoke), "-1");
        pump_for(300ms);  // what a payload set off would land by now

        EXPECT_EQ(eval("document.documentElement.hasAttribute('data-pwned')"), "false");
        EXPECT_EQ(pwned_calls.load(), 0);
        EXPECT_EQ(std::string(webkit_web_view_get_uri(view)), kPage);
        EXPECT_EQ(eval("window.stayed"), "\"yes\"");
        EXPECT_TRUE(w.navigations.empty()) << w.navigations.front();
        for (const auto& uri : w.loads) EXPECT_TRUE(uri.starts_with("pelkora://")) << uri;
        for (const auto& url : fakes.urls.opened) EXPECT_TRUE(url.starts_with("https://")) << url;
    }

    // The checks would notice: the payload run in the page marks it and
    // reaches the backend, and a navigation is seen though refused.
    eval(std::string(kPayload) + "; true");
    EXPECT_TRUE(pump_until([&] { return pwned_calls.load() == 1; }, 30s));
    EXPECT_EQ(eval("document.documentElement.hasAttribute('data-pwned')"), "true");
    eval("location.href = 'https://example.com/'; true");
    EXPECT_TRUE(pump_until([&] { return !w.navigations.empty(); }, 30s));
    EXPECT_EQ(std::string(webkit_web_view_get_uri(view)), kPage);
}

// Bytes the allocator hands out in this process, all arenas.
std::size_t heap_in_use() {
    return mallinfo2().uordblks;
}

TEST_F(HostilePageTest, AFloodOfCallsLeavesTheLoopResponsiveAndHoldsNoReplies) {
    // Calls posted without waiting, as fast as the page can; the page
    // counts the answers.
    const auto flood = [&](int n) {
        return eval("window.floodCalls = " + std::to_string(n) + ";" + R"((() => {
            window.flood = { settled: 0, ok: 0 };
            const handler = window.webkit.messageHandlers.pelkora;
            const message = JSON.stringify({ id: 1, cmd: "platform", args: {} });
            for (let i = 0; i < window.floodCalls; i++)
                Promise.resolve(handler.postMessage(message)).then(
                    (reply) => { window.flood.settled++; if (JSON.parse(reply) === "linux") window.flood.ok++; },
                    () => { window.flood.settled++; });
            return true;
        })())");
    };
    const auto settled = [&](int n) {
        return pump_until([&] { return eval("window.flood.settled") == std::to_string(n); }, 300s);
    };

    // Once first: the bridge's one-time allocations are not what is measured.
    ASSERT_EQ(flood(1000), "true");
    ASSERT_TRUE(settled(1000));
    pump_for(500ms);
    malloc_trim(0);
    const std::size_t before = heap_in_use();
    calls = 0;

    constexpr int kCalls = 100'000;
    ASSERT_EQ(flood(kCalls), "true");
    // Work posted from another thread (a run's events, say) still gets its turn.
    std::atomic<bool> ran{false};
    std::thread([&] { loop.post([&] { ran = true; }); }).join();
    EXPECT_TRUE(pump_until([&] { return ran.load(); }, 30s)) << "the loop did not run posted work";

    ASSERT_TRUE(settled(kCalls));
    EXPECT_EQ(eval("window.flood.ok"), std::to_string(kCalls));
    EXPECT_EQ(calls.load(), kCalls);
    pump_for(500ms);
    malloc_trim(0);
    const std::size_t after = heap_in_use();
    // Holding on to each call's reply would be some 5 MB by now; without
    // it the heap ends where it began, to within a few kilobytes.
    const auto grown = static_cast<long long>(after) - static_cast<long long>(before);
    EXPECT_LT(grown, 1LL << 20) << "heap in use grew by " << grown << " bytes";

    // The page itself carries on, and so do its calls.
    EXPECT_EQ(std::string(webkit_web_view_get_uri(view)), kPage);
    ASSERT_EQ(flood(1), "true");
    EXPECT_TRUE(settled(1));
    EXPECT_EQ(eval("window.flood.ok"), "1");
}

}  // namespace
}  // namespace pelkora
