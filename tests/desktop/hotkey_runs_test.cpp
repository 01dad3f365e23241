// Hotkey runs on the virtual desktop, in-process: the real X11 hotkeys,
// keystrokes, clipboard and foreground window, the real window shell with the
// real page, the local Gemini stand-in, mousepad as the user's editor and
// xdotool as the user's hands. The events sent to the result window are
// recorded on their way.

// GoogleTest before any X11 header, whose macros clash with its names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
// clang-format on

#include <chrono>
#include <fstream>
#include <sstream>

#include "app/windows.hpp"
#include "desktop/editor.hpp"
#include "desktop/hotkey_app.hpp"
#include "desktop/image_copier.hpp"
#include "desktop/pump.hpp"
#include "fakes/gemini_stand_in.hpp"
#include "image/codec.hpp"

namespace pelkora {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using json = nlohmann::json;
using test::sse_response;
using test::text_json;

using test::pump_for;
using test::pump_until;

class HotkeyRunsTest : public test::HotkeyApp {
protected:
    bool result_viewable() {
        GtkWindow* w = gtk_shell->gtk_window("result");
        if (!w || !gtk_widget_get_window(GTK_WIDGET(w))) return false;
        return probe.info(GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(w)))).viewable;
    }
    ClipboardFormats clipboard_now() {
        auto all = other->read_all();
        return all ? *all : ClipboardFormats{};
    }
    static std::string text_of(const ClipboardFormats& formats) {
        for (const auto& f : formats)
            if (f.type == "UTF8_STRING") return f.data;
        return "";
    }
    static std::string data_of(const ClipboardFormats& formats, std::string_view type) {
        for (const auto& f : formats)
            if (f.type == type) return f.data;
        return "";
    }
    // Waits until another program sees the clipboard holding `type` = `data`.
    bool clipboard_holds(std::string_view type, const std::string& data) {
        return pump_until([&] { return data_of(clipboard_now(), type) == data; }, 10s);
    }

    // Runs JavaScript in a view's page and returns what it gives as text.
    std::optional<std::string> page_text(std::string_view label, const std::string& script) {
        GtkWindow* window = gtk_shell->gtk_window(label);
        if (!window) return std::nullopt;
        auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
        struct Outcome {
            bool done = false;
            std::optional<std::string> text;
        } outcome;
        webkit_web_view_evaluate_javascript(
            view, script.c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* out = static_cast<Outcome*>(data);
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                    WEBKIT_WEB_VIEW(source), result, nullptr);
                if (value) {
                    if (jsc_value_is_string(value)) {
                        char* s = jsc_value_to_string(value);
                        out->text = s;
                        g_free(s);
                    }
                    g_object_unref(value);
                }
                out->done = true;
            },
            &outcome);
        pump_until([&] { return outcome.done; }, 10s);
        return outcome.text;
    }
};

TEST_F(HotkeyRunsTest, ARunStartsWithTheSelectionAndTheUsersClipboardComesBack) {
    test::Editor editor("Vienas du trys.\nKita eilutė.\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();
    const std::string png = test::one_pixel_png();
    struct Case {
        const char* name;
        ClipboardFormats before;
    };
    for (const Case& c : {
             Case{"text", {{"UTF8_STRING", "mano iškarpinė"}}},
             Case{"image", {{"image/png", png}}},
             Case{"rich text", {{"UTF8_STRING", "paryškinta"}, {"text/html", "<b>paryškinta</b>"}}},
         }) {
        SCOPED_TRACE(c.name);
        shell->events.clear();
        ASSERT_TRUE(other->write_all(c.before));
        ASSERT_TRUE(editor.select_range(0, 15));
        server.push(sse_response({text_json("Trys žodžiai.")}));
        press("ctrl+shift+1");
        ASSERT_TRUE(pump_until([&] { return ended(); }));
        const auto start = event("run:start");
        ASSERT_TRUE(start);
        EXPECT_EQ(start->at("original"), "Vienas du trys.");
        EXPECT_EQ(start->at("mode"), "santrauka");
        EXPECT_TRUE(event("run:done")) << shell->events.back().second.dump();
        EXPECT_TRUE(pump_until([&] { return result_viewable(); }));
        const auto body = json::parse(server.requests().back().body);
        EXPECT_THAT(body.dump(), HasSubstr("Vienas du trys."));
        // Every format as it was, byte for byte.
        for (const auto& f : c.before) EXPECT_TRUE(clipboard_holds(f.type, f.data)) << f.type;
        hide_window(*shell, window::result);
    }
}

// An image selected in a viewer: its copy offers image/png and no text, so
// the mode runs on the image, which reaches the request pixel for pixel, and
// the user's clipboard comes back.
TEST_F(HotkeyRunsTest, ACopiedImageWithoutTextIsWhatTheModeRunsOn) {
    Picture shown{48, 32, {}};
    for (int i = 0; i < 48 * 32; ++i)
        shown.rgba.insert(shown.rgba.end(), {static_cast<std::uint8_t>(i * 5),
                                             static_cast<std::uint8_t>(i / 7), 200, 255});
    const std::string png = *encode_png(shown);
    test::ImageCopier viewer(png);
    ASSERT_TRUE(viewer.ok());
    ASSERT_TRUE(other->write_all({{"UTF8_STRING", "mano iškarpinė"}}));
    // The window manager maps the window in its own time; asked again until it has.
    ASSERT_TRUE(pump_until([&] {
        viewer.activate();
        return viewer.focused();
    }));
    server.push(sse_response({text_json("Spalvotos juostos.")}));
    press("ctrl+shift+1");
    ASSERT_TRUE(pump_until([&] { return ended(); }));
    EXPECT_EQ(viewer.copies(), 1);
    const auto start = event("run:start");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->at("original"), "");
    EXPECT_THAT(start->value("picture", ""), ::testing::StartsWith("data:image/png;base64,"));
    ASSERT_TRUE(event("run:done")) << shell->events.back().second.dump();
    ASSERT_EQ(server.requests().size(), 1u);
    const auto body = json::parse(server.requests().back().body);
    EXPECT_EQ(body["contents"][0]["parts"][0]["inline_data"]["mime_type"], "image/png");
    const auto sent = app->state->current_run.get();
    ASSERT_TRUE(sent.info && sent.info->picture);
    EXPECT_EQ(decode_image(sent.info->picture->bytes).value(), shown);
    EXPECT_TRUE(clipboard_holds("UTF8_STRING", "mano iškarpinė"));
    hide_window(*shell, window::result);
}

// The result window takes the keyboard, names the mode that answered, and
// on Esc gives the keyboard back to the editor the hotkey was pressed in:
// the user's next keys land there.
TEST_F(HotkeyRunsTest, EscGivesTheKeyboardBackToTheEditorAndTheWindowNamesItsMode) {
    test::Editor editor("Vienas du trys.\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();
    ASSERT_TRUE(editor.select_range(0, 15));
    server.push(sse_response({text_json("Trys žodžiai.")}));
    press("ctrl+shift+1");
    ASSERT_TRUE(pump_until([&] { return ended(); }));
    ASSERT_TRUE(pump_until([&] { return result_viewable(); }));
    ASSERT_TRUE(pump_until([&] { return gtk_shell->has_focus("result").value(); }));
    const auto xid = [&] {
        GtkWindow* w = gtk_shell->gtk_window("result");
        return GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(w)));
    };
    std::string name;
    EXPECT_TRUE(pump_until([&] {
        name = probe.wm_name(xid());
        return name == "Santrauka – Pelkora";
    })) << name;

    press("Escape");
    ASSERT_TRUE(pump_until([&] { return !result_viewable(); }));
    EXPECT_TRUE(pump_until([&] {
        const auto now = x_focus->foreground();
        return now && now->window == editor.window();
    }));
    // Typed as the user would, into whatever has the keyboard now.
    press("End");
    ASSERT_EQ(std::system("xdotool type --delay 0 -- ' keturi'"), 0);
    EXPECT_EQ(editor.save_until("Vienas du trys. keturi\n"), "Vienas du trys. keturi\n");
}

TEST_F(HotkeyRunsTest, AnInlineRunReplacesTheSelectionInTheEditor) {
    test::Editor editor("Labas rytas, pasauli.\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();
    ASSERT_TRUE(other->write_text("mano"));
    ASSERT_TRUE(editor.select_word("rytas"));
    server.push(sse_response({text_json("vakaras")}));
    press("ctrl+shift+8");
    // The answer goes on the clipboard and the user's text comes back: two
    // changes after the request. Only then does the user press Ctrl+S.
    ASSERT_TRUE(pump_until([&] { return server.requests().size() == 1; }));
    const auto seen = other->generation();
    ASSERT_TRUE(pump_until([&] { return other->generation() >= seen + 2; }));
    EXPECT_EQ(editor.save_until("Labas vakaras, pasauli.\n"), "Labas vakaras, pasauli.\n");
    EXPECT_TRUE(clipboard_holds("UTF8_STRING", "mano"));
    pump_for(300ms);
    EXPECT_FALSE(result_viewable());
    EXPECT_TRUE(shell->events.empty());
    EXPECT_THAT(json::parse(server.requests().back().body).dump(), HasSubstr("rytas"));
}

TEST_F(HotkeyRunsTest, KeysHeldAndNothingSelectedAreReportedAndTheClipboardIsKept) {
    test::Editor editor("Nieko nepažymėta.\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();
    ASSERT_TRUE(other->write_text("mano"));

    press_and_hold();
    ASSERT_TRUE(pump_until([&] { return ended(); }));
    auto error = event("run:error");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->at("title"), "Atleisk klavišus");
    EXPECT_EQ(error->at("kind"), "nothing_selected");
    EXPECT_TRUE(clipboard_holds("UTF8_STRING", "mano"));

    shell->events.clear();
    ASSERT_TRUE(editor.press({"ctrl+End"}));  // no selection
    const auto pressed = std::chrono::steady_clock::now();
    press("ctrl+shift+1");
    ASSERT_TRUE(pump_until([&] { return ended(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - pressed, 1200ms);
    error = event("run:error");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->at("title"), "Nepažymėtas tekstas");
    EXPECT_EQ(event("run:start")->at("original"), "");
    EXPECT_TRUE(clipboard_holds("UTF8_STRING", "mano"));
    EXPECT_TRUE(pump_until([&] { return result_viewable(); }));
    EXPECT_EQ(server.requests().size(), 0u);
}

// The server keeps the keyboard grabbed until the hotkey's own key goes up,
// not its modifiers: a user who lets go of those first and holds the digit
// or Space on (here 1.4 s, longer than the wait for the keys) still gets the
// selection copied, as the grab is ended for the copy keystroke.
TEST_F(HotkeyRunsTest, TheHotkeysOwnKeyHeldPastItsModifiersStillCopiesTheSelection) {
    test::Editor editor("Vienas du trys.\nKita eilutė.\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();
    Display* hands = probe.display();
    const auto key = [&](KeySym sym, bool down) {
        XTestFakeKeyEvent(hands, XKeysymToKeycode(hands, sym), down ? True : False, CurrentTime);
        XSync(hands, False);
    };
    struct Case {
        const char* name;
        std::vector<KeySym> modifiers;
        KeySym key;
        bool menu;
    };
    for (const Case& c : {Case{"mode hotkey", {XK_Control_L, XK_Shift_L}, XK_1, false},
                          Case{"menu hotkey", {XK_Control_L}, XK_space, true}}) {
        SCOPED_TRACE(c.name);
        shell->events.clear();
        ASSERT_TRUE(other->write_text("mano"));
        ASSERT_TRUE(editor.select_range(0, 15));
        if (!c.menu) server.push(sse_response({text_json("Trys žodžiai.")}));
        for (KeySym m : c.modifiers) key(m, true);
        key(c.key, true);
        pump_for(100ms);
        for (KeySym m : c.modifiers) key(m, false);  // all at once
        pump_for(1400ms);
        key(c.key, false);
        if (c.menu) {
            ASSERT_TRUE(pump_until([&] {
                const auto shown = gtk_shell->is_visible(window::menu);
                return shown && *shown;
            }));
            EXPECT_EQ(app->state->take_menu_selection(), "Vienas du trys.");
            hide_window(*shell, window::menu);
        } else {
            ASSERT_TRUE(pump_until([&] { return ended(); }));
            const auto start = event("run:start");
            ASSERT_TRUE(start);
            EXPECT_EQ(start->at("original"), "Vienas du trys.");
            EXPECT_TRUE(event("run:done")) << shell->events.back().second.dump();
            hide_window(*shell, window::result);
        }
        EXPECT_TRUE(clipboard_holds("UTF8_STRING", "mano"));
    }
}

// A press that comes before the result page has loaded: right after
// start-up, or once its window was lost. The run's first events go out
// while there is no page to take them; the page asks for them when it
// starts and shows the answer once.
TEST_F(HotkeyRunsTest, APressBeforeTheResultPageHasLoadedStillShowsTheAnswer) {
    test::Editor editor("Vienas du trys.\nKita eilutė.\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();
    shell->destroy(window::result);
    shell->events.clear();
    ASSERT_TRUE(editor.select_range(0, 15));
    server.push(sse_response({text_json("Trys žodžiai.")}));
    press("ctrl+shift+1");
    ASSERT_TRUE(pump_until([&] { return ended(); }));
    EXPECT_EQ(event("run:start")->at("original"), "Vienas du trys.");
    EXPECT_TRUE(pump_until([&] { return result_viewable(); }));
    const auto shown = [&] {
        const auto text = page_text(window::result, "document.body.textContent");
        return text ? *text : std::string();
    };
    ASSERT_TRUE(pump_until([&] { return shown().find("Kopijuoti") != std::string::npos; }, 30s))
        << shown();
    const std::string text = shown();
    const auto first = text.find("Trys žodžiai.");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("Trys žodžiai.", first + 1), std::string::npos) << text;
}

TEST_F(HotkeyRunsTest, TheOnboardingsTryStepAnswersItsSampleSentence) {
    show_onboarding(*shell);
    // With a key stored the onboarding opens on its last step.
    const std::string sample_script = "(document.querySelector('.sample') || {}).textContent || ''";
    std::string sample;
    ASSERT_TRUE(pump_until([&] {
        sample = page_text("onboarding", sample_script).value_or("");
        return !sample.empty();
    }));
    ASSERT_TRUE(page_text(
        "onboarding",
        "(() => { const r = document.createRange();"
        " r.selectNodeContents(document.querySelector('.sample'));"
        " getSelection().removeAllRanges(); getSelection().addRange(r); return 'ok'; })()"));
    server.push(sse_response({text_json("Susitikimas perkeltas į kavinę.")}));
    press("ctrl+shift+1");
    ASSERT_TRUE(pump_until([&] { return ended(); }));
    const auto start = event("run:start");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->at("original"), sample);
    ASSERT_TRUE(event("run:done"));
    // The answer is on the page of the result window.
    EXPECT_TRUE(pump_until([&] {
        return page_text("result", "document.body.innerText")
                   .value_or("")
                   .find("Susitikimas perkeltas") != std::string::npos;
    }));
    EXPECT_TRUE(result_viewable());
}

// The real settings page over the real backend: the desktop's own words on
// screen, the stored forms in the file.
TEST_F(HotkeyRunsTest, TheSettingsSpeakThisDesktopsWordsAndTheFileKeepsItsForms) {
    app->state->with_settings([](Settings& s) { s.menu_hotkey = "Ctrl+Win+K"; });
    show_settings(*shell);
    const auto click_tab = [&](const std::string& name) {
        return page_text("settings",
                         "(() => { const b = [...document.querySelectorAll('.tabs button')]"
                         ".find((e) => e.textContent === '" +
                             name +
                             "');"
                             " if (!b) return ''; b.click(); return 'ok'; })()")
                   .value_or("") == "ok";
    };
    ASSERT_TRUE(pump_until([&] { return click_tab("Bendri"); }));
    std::string text;
    ASSERT_TRUE(pump_until([&] {
        text = page_text("settings", "document.body.innerText").value_or("");
        return text.find("Paleisti kartu su sistema") != std::string::npos;
    })) << text;
    EXPECT_EQ(text.find("Windows"), std::string::npos) << text;
    EXPECT_NE(text.find("Ctrl+Super+K"), std::string::npos) << text;
    EXPECT_EQ(text.find("Win+"), std::string::npos) << text;

    ASSERT_TRUE(page_text(
        "settings", "(() => { document.querySelector('.foot .fab').click(); return 'ok'; })()"));
    std::string saved;
    ASSERT_TRUE(pump_until([&] {
        std::ifstream in(dir / "settings.json");
        std::stringstream s;
        s << in.rdbuf();
        saved = s.str();
        return saved.find("Ctrl+Win+K") != std::string::npos;
    })) << saved;
    EXPECT_NE(saved.find("\"start_with_windows\": true"), std::string::npos) << saved;
}

}  // namespace
}  // namespace pelkora
