// The desktop's text size on the virtual desktop: GNOME's text-scaling-factor
// set with the gsettings tool (the keyfile backend, as a session without
// dconf has it) reaches the running program, whose result window grows and
// whose answer stays whole. The real window shell and views, the real
// settings reader, the local Gemini stand-in; the capture is a fake.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <gdk/gdkx.h>

#include "app/setup.hpp"
#include "app/windows.hpp"
#include "commands/dispatch.hpp"
#include "desktop/pump.hpp"
#include "desktop/x_probe.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/gemini_stand_in.hpp"
#include "gemini/curl/curl_transport.hpp"
#include "platform/assets.hpp"
#include "platform/linux/gtk/glib_event_loop.hpp"
#include "platform/linux/gtk/gtk_window_shell.hpp"
#include "platform/linux/services/desktop_text_scale.hpp"

namespace pelkora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::pump_for;
using test::pump_until;

fs::path config_home() {
    static const fs::path dir =
        fs::temp_directory_path() / ("pelkora-text-size-" + std::to_string(::getpid()));
    return dir;
}

// Sets GNOME's factor as a user's settings tool does: another process,
// writing the settings the program watches.
void set_gnome_factor(const std::string& value) {
    const std::string command =
        value.empty() ? "gsettings reset org.gnome.desktop.interface text-scaling-factor"
                      : "gsettings set org.gnome.desktop.interface text-scaling-factor " + value;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Whether any of the answer's text, or any control, lies where the page
// cannot show it: past the right edge (the page never scrolls sideways) or
// below what it can scroll to. Lists what does.
constexpr const char* kClipped = R"((() => {
    const width = document.documentElement.clientWidth;
    const bottom = document.scrollingElement.scrollHeight;
    const out = [];
    if (document.scrollingElement.scrollWidth > width + 1) out.push("the page scrolls sideways");
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (!node.textContent.trim()) continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        for (const r of range.getClientRects()) {
            const top = r.top + window.scrollY;
            if (r.width === 0) continue;
            if (r.left < -1 || r.right > width + 1 || top + r.height > bottom + 1)
                out.push(node.textContent.trim().slice(0, 30));
        }
    }
    for (const el of document.querySelectorAll("button, a, input, textarea, select")) {
        const r = el.getBoundingClientRect();
        if (r.width === 0 && r.height === 0) continue;
        if (r.left < -1 || r.right > width + 1) out.push(el.outerHTML.slice(0, 40));
    }
    return out.join(" | ");
})())";

class TextSizeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Before GLib reads either: the settings live in a keyfile of this
        // test's own config folder, and this is a GNOME session.
        fs::remove_all(config_home());
        fs::create_directories(config_home());
        setenv("XDG_CONFIG_HOME", config_home().c_str(), 1);
        setenv("GSETTINGS_BACKEND", "keyfile", 1);
        setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    }
    static void TearDownTestSuite() { fs::remove_all(config_home()); }

    void SetUp() override {
        ASSERT_TRUE(probe.ok());
        set_gnome_factor("");
        dir = config_home() / "pelkora";
        fs::create_directories(dir);
        std::ofstream(dir / "settings.json") << R"({"onboarded": true, "model": "gemini-test"})";

        shell = std::make_unique<GtkWindowShell>(loop, find_embedded_asset);
        text_scale = std::make_unique<DesktopTextScale>(g_get_user_config_dir());
        Platform platform = fakes.platform();
        app = std::make_unique<App>(Platform{
            loop, *shell, fakes.tray, fakes.hotkeys, fakes.autostart, fakes.urls, fakes.credentials,
            platform.keyboard, platform.clipboard, platform.focus, platform.clock, platform.tasks,
            platform.blocking, platform.workers, platform.region, *text_scale});
        shell->set_command_handler([this](CommandCall call, std::unique_ptr<CommandReply> reply) {
            handle_command(*app, std::move(call), std::move(reply));
        });
        fakes.credentials.key = "AIzaSyTextSizeTestKey-01";
        loop.set_running(true);
        const SetupInputs in = test::setup_inputs(dir, transport, server.base(), diagnostics);
        ASSERT_TRUE(setup_app(*app, in));
        ASSERT_TRUE(pump_until([&] { return shell->exists("result"); }));
        view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(shell->gtk_window("result"))));
        ASSERT_TRUE(pump_until([&] { return eval("!!window.__pelkoraEvent") == "true"; }, 60s))
            << "the result page did not start";
    }

    void TearDown() override {
        fakes.stop();
        app.reset();
        text_scale.reset();
        shell.reset();
        pump_for(50ms);
        set_gnome_factor("");
    }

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

    std::optional<test::XWindowInfo> result_window() {
        GtkWindow* w = shell->gtk_window(window::result);
        if (!w || !gtk_widget_get_window(GTK_WIDGET(w))) return std::nullopt;
        return probe.info(GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(w))));
    }

    bool run_done() {
        for (const auto& e : app->state->event_buffer.get())
            if (e.name == "run:done" || e.name == "run:error") return true;
        return false;
    }

    test::XProbe probe;
    GlibEventLoop loop{[] {}};
    test::FakePlatform fakes;
    test::GeminiStandIn server;
    CurlTransport transport;
    std::ostringstream diagnostics;
    std::unique_ptr<GtkWindowShell> shell;
    std::unique_ptr<DesktopTextScale> text_scale;
    std::unique_ptr<App> app;
    WebKitWebView* view = nullptr;
    fs::path dir;
};

TEST_F(TextSizeTest, GnomesTextSizeGrowsTheResultWindowAndLeavesTheAnswerWhole) {
    // A long answer with a long word and a wide table: what a small window
    // would cut first.
    const std::string answer =
        "Sutarties esmė\n\n"
        "Nuomininkas įsipareigoja mokėti nuomos mokestį iki kiekvieno mėnesio penktos dienos, "
        "o nuomotojas – užtikrinti, kad butas būtų tinkamas gyventi. Nepilnamečiųjų "
        "nebeprisikiškiakopūsteliaujantiesiems žodis lieka viename lange.\n\n"
        "| Sąlyga | Terminas | Pastaba |\n|---|---|---|\n"
        "| Nuoma | kas mėnesį | iki 5 d. |\n| Užstatas | vieną kartą | grąžinamas |\n\n"
        "- Pirmas punktas\n- Antras punktas\n- Trečias punktas\n";
    server.push(test::sse_response({test::text_json(answer, "STOP")}));
    fakes.desk.locked([](test::FakeDesk& d) {
        d.program.copies_on = d.copies_sent + 1;
        return 0;
    });
    ASSERT_TRUE(fakes.hotkeys.press("Ctrl+Shift+1"));
    ASSERT_TRUE(pump_until([&] { return run_done(); }, 60s));
    ASSERT_TRUE(pump_until(
        [&] {
            return eval("(document.querySelector('.content') || {}).textContent || ''")
                       .value_or("")
                       .find("Trečias punktas") != std::string::npos;
        },
        60s));
    ASSERT_TRUE(pump_until([&] {
        const auto w = result_window();
        return w && w->viewable && w->width == 470;
    }));
    pump_until([&] { return eval(kClipped) == "\"\""; }, 10s);
    ASSERT_EQ(eval(kClipped), "\"\"");
    const int height_at_100 = result_window()->height;

    struct Step {
        const char* set;
        int width;  // 470 grown by the clamped factor
        double zoom;
    } steps[] = {{"1.5", 705, 1.5}, {"2.5", 940, 2.0}, {"", 470, 1.0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string("text-scaling-factor ") + (*step.set ? step.set : "reset"));
        set_gnome_factor(step.set);
        EXPECT_TRUE(pump_until(
            [&] {
                const auto w = result_window();
                return w && w->width == step.width;
            },
            30s))
            << "width " << result_window()->width;
        EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view), step.zoom);
        // The page lays out as it did at 100 %, drawn larger; the window is
        // taller by as much, up to its share of the work area.
        if (step.zoom > 1.0)
            EXPECT_TRUE(pump_until([&] { return result_window()->height > height_at_100; }, 30s))
                << result_window()->height << " <= " << height_at_100;
        EXPECT_TRUE(pump_until([&] { return eval(kClipped) == "\"\""; }, 30s))
            << eval(kClipped).value_or("no answer");
        EXPECT_LE(result_window()->height, 1040 * 85 / 100 + 1);
    }
}

}  // namespace
}  // namespace pelkora
