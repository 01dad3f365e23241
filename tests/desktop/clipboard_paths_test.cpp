// The user's clipboard after every way a hotkey run can end, on the virtual
// desktop and in-process: the real X11 hotkeys, keystrokes, clipboard and
// foreground window, the real window shell, the local Gemini stand-in,
// mousepad as the user's editor and xdotool as the user's hands. Each ending
// is walked with four kinds of content, and every format must come back byte
// for byte.

// GoogleTest before any X11 header, whose macros clash with its names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// clang-format on

#include <array>
#include <atomic>
#include <chrono>
#include <functional>

#include "app/exit_clipboard.hpp"
#include "app/windows.hpp"
#include "desktop/editor.hpp"
#include "desktop/hotkey_app.hpp"
#include "desktop/pump.hpp"
#include "fakes/gemini_stand_in.hpp"

namespace pelkora {
namespace {

using namespace std::chrono_literals;
using test::pump_for;
using test::pump_until;
using test::sse_response;
using test::text_json;

struct Kind {
    const char* name;
    ClipboardFormats formats;
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = {
        {"text", {{"UTF8_STRING", "mano iškarpinė\n  su tarpais gale  "}}},
        {"image", {{"image/png", test::one_pixel_png()}}},
        {"rich text",
         {{"UTF8_STRING", "paryškinta"},
          {"text/html", "<meta charset=\"utf-8\"><b>paryškinta</b>"}}},
        {"file list",
         {{"text/uri-list", "file:///tmp/a.txt\r\nfile:///tmp/b%20c.png\r\n"},
          {"x-special/gnome-copied-files", "copy\nfile:///tmp/a.txt\nfile:///tmp/b%20c.png"}}},
    };
    return all;
}

// The real foreground window, except where a test makes the desktop refuse
// the paste target or not hand the focus back.
class SteerableFocus final : public Focus {
public:
    explicit SteerableFocus(Focus& inner) : inner_(inner) {}
    std::optional<ForegroundWindow> foreground() override { return inner_.foreground(); }
    void activate(WindowHandle window) override {
        if (!withhold_focus) inner_.activate(window);
    }
    bool paste_target_refused() override { return refuse || inner_.paste_target_refused(); }

    std::atomic<bool> refuse = false;
    std::atomic<bool> withhold_focus = false;

private:
    Focus& inner_;
};

class ClipboardPathsTest : public test::HotkeyApp {
protected:
    Focus& app_focus(X11Focus& real) override {
        steerable = std::make_unique<SteerableFocus>(real);
        return *steerable;
    }

    // Walks `path` once for each kind of content, starting with that content
    // on the clipboard, and expects it back, every format byte for byte.
    void each_kind(const std::function<void(std::size_t)>& path) {
        for (std::size_t i = 0; i < kinds().size(); ++i) {
            const Kind& kind = kinds()[i];
            SCOPED_TRACE(kind.name);
            shell->events.clear();
            hide_window(*shell, window::result);
            ASSERT_TRUE(other->write_all(kind.formats));
            ASSERT_TRUE(pump_until([&] { return holds(kind); }));
            path(i);
            EXPECT_TRUE(pump_until([&] { return holds(kind); })) << describe(now());
            if (HasFatalFailure()) return;
        }
    }

    ClipboardFormats now() {
        auto all = other->read_all();
        return all ? *all : ClipboardFormats{};
    }
    // Every format of `kind` is on the clipboard as it was given.
    bool holds(const Kind& kind) {
        const ClipboardFormats seen = now();
        for (const auto& f : kind.formats) {
            const auto it = std::find_if(seen.begin(), seen.end(),
                                         [&](const auto& s) { return s.type == f.type; });
            if (it == seen.end() || it->data != f.data) return false;
        }
        return true;
    }
    static std::string describe(const ClipboardFormats& formats) {
        std::string out = "clipboard:";
        for (const auto& f : formats)
            out += " " + f.type + "(" + std::to_string(f.data.size()) + ")";
        return out;
    }
    std::string text_now() {
        for (const auto& f : now())
            if (f.type == "UTF8_STRING") return f.data;
        return "";
    }

    // An inline run from `words[i]` to `words[i + 1]` in an editor holding
    // "Labas <word>.": the word selected, the answer scripted.
    static constexpr std::array<const char*, 5> words = {"rytas", "vakaras", "naktis", "diena",
                                                         "rytas"};
    void start_inline(test::Editor& editor, std::size_t i, test::ScriptedResponse response) {
        ASSERT_TRUE(editor.select_word(words[i]));
        const std::size_t asked = server.requests().size();
        server.push(std::move(response));
        press("ctrl+shift+8");
        ASSERT_TRUE(pump_until([&] { return server.requests().size() > asked; })) << events_text();
    }
    std::string events_text() {
        std::string out;
        for (const auto& [name, payload] : shell->events) out += name + " " + payload.dump() + "\n";
        return out;
    }

    std::unique_ptr<SteerableFocus> steerable;
};

TEST_F(ClipboardPathsTest, EveryCaptureEndingGivesTheClipboardBack) {
    test::Editor editor("Vienas du trys.\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();

    // Nothing is selected in the editor until the last path: mousepad has
    // been seen to offer an earlier copy again on a copy with no selection.
    {
        SCOPED_TRACE("nothing selected");
        each_kind([&](std::size_t) {
            ASSERT_TRUE(editor.focus());
            press("ctrl+shift+1");
            ASSERT_TRUE(pump_until([&] { return ended(); }));
            EXPECT_EQ(event("run:error")->at("kind"), "nothing_selected")
                << event("run:start")->dump();
        });
    }

    {
        SCOPED_TRACE("a second press while the first one captures");
        each_kind([&](std::size_t) {
            ASSERT_TRUE(editor.focus());
            press("ctrl+shift+1");
            pump_for(300ms);  // the first capture waits up to 1.2 s for a copy
            press("ctrl+shift+1");
            ASSERT_TRUE(pump_until([&] { return ended(); }));
            EXPECT_EQ(event("run:error")->at("kind"), "nothing_selected");
        });
    }

    {
        SCOPED_TRACE("keys held");
        each_kind([&](std::size_t) {
            ASSERT_TRUE(editor.focus());
            press_and_hold();
            ASSERT_TRUE(pump_until([&] { return ended(); }));
            EXPECT_EQ(event("run:error")->at("title"), "Atleisk klavišus");
        });
    }

    {
        SCOPED_TRACE("selected");
        each_kind([&](std::size_t) {
            ASSERT_TRUE(editor.select_range(0, 6));
            server.push(sse_response({text_json("Vienas.")}));
            press("ctrl+shift+1");
            ASSERT_TRUE(pump_until([&] { return ended(); }));
            EXPECT_EQ(event("run:start")->at("original"), "Vienas") << events_text();
            EXPECT_TRUE(event("run:done"));
        });
    }
    EXPECT_EQ(server.requests().size(), kinds().size());
}

TEST_F(ClipboardPathsTest, EveryPasteEndingGivesTheClipboardBack) {
    test::Editor editor("Labas rytas.\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();

    {
        SCOPED_TRACE("pasted over the selection");
        each_kind([&](std::size_t i) {
            start_inline(editor, i, sse_response({text_json(words[i + 1])}));
            // The answer goes on the clipboard, then the user's content comes back.
            const auto seen = other->generation();
            ASSERT_TRUE(pump_until([&] { return other->generation() >= seen + 2; }));
            const std::string expected = std::string("Labas ") + words[i + 1] + ".\n";
            EXPECT_EQ(editor.save_until(expected), expected);
            EXPECT_TRUE(shell->events.empty());
        });
    }

    {
        SCOPED_TRACE("the target refused");
        steerable->refuse = true;
        each_kind([&](std::size_t) {
            start_inline(editor, 0, sse_response({text_json("nepaklijuota")}));
            ASSERT_TRUE(pump_until([&] { return ended(); }));
            EXPECT_TRUE(event("run:done"));
            EXPECT_EQ(editor.save_until("Labas rytas.\n"), "Labas rytas.\n");
        });
    }
    steerable->refuse = false;

    {
        SCOPED_TRACE("the focus not given back");
        steerable->withhold_focus = true;
        GtkWidget* elsewhere = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(elsewhere), "kitur");
        each_kind([&](std::size_t) {
            test::ScriptedResponse slow = sse_response({text_json("nepaklijuota")});
            slow.head_delay = 1500ms;
            start_inline(editor, 0, std::move(slow));
            // While the answer is on its way the user goes to another window.
            gtk_widget_show(elsewhere);
            gtk_window_present(GTK_WINDOW(elsewhere));
            ASSERT_TRUE(pump_until([&] {
                const auto f = x_focus->foreground();
                return gtk_widget_get_window(elsewhere) && f &&
                       f->window == GDK_WINDOW_XID(gtk_widget_get_window(elsewhere));
            }));
            ASSERT_TRUE(pump_until([&] { return ended(); }));
            EXPECT_TRUE(event("run:done"));
            gtk_widget_hide(elsewhere);
            EXPECT_EQ(editor.save_until("Labas rytas.\n"), "Labas rytas.\n");
        });
        gtk_widget_destroy(elsewhere);
    }
    steerable->withhold_focus = false;
}

TEST_F(ClipboardPathsTest, ARunThatFailsGivesTheClipboardBack) {
    test::Editor editor("Vienas du trys.\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();
    each_kind([&](std::size_t) {
        ASSERT_TRUE(editor.select_range(0, 6));
        server.push(test::body_response(500, R"({"error": {"code": 500, "status": "INTERNAL"}})"));
        press("ctrl+shift+1");
        ASSERT_TRUE(pump_until([&] { return ended(); }));
        EXPECT_TRUE(event("run:error"));
    });
}

// What the program does at exit once its event loop has stopped: a capture
// or a paste that has the clipboard right then must give it back first, as
// nothing runs after the process ends.
TEST_F(ClipboardPathsTest, QuittingMidCaptureOrMidPasteGivesTheClipboardBackFirst) {
    test::Editor editor("Labas rytas.\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();

    // Mid-paste first: a copy with nothing selected has been seen to upset
    // mousepad's next copy.
    {
        SCOPED_TRACE("mid-paste");
        each_kind([&](std::size_t i) {
            start_inline(editor, i, sse_response({text_json(words[i + 1])}));
            // The answer is on the clipboard for the editor to take.
            ASSERT_TRUE(pump_until([&] { return text_now() == words[i + 1]; }));
            {
                const auto closed = close_clipboard_for_exit(*app->state, 5000ms);
                EXPECT_TRUE(closed.owns_lock());
                EXPECT_TRUE(holds(kinds()[i])) << describe(now());
            }
            const std::string expected = std::string("Labas ") + words[i + 1] + ".\n";
            EXPECT_EQ(editor.save_until(expected), expected);
        });
    }

    {
        SCOPED_TRACE("mid-capture");
        each_kind([&](std::size_t i) {
            ASSERT_TRUE(editor.press({"ctrl+End"}));
            press("ctrl+shift+1");
            // The capture has emptied the clipboard and waits for a copy.
            ASSERT_TRUE(pump_until([&] { return now().empty(); }));
            {
                const auto closed = close_clipboard_for_exit(*app->state, 5000ms);
                EXPECT_TRUE(closed.owns_lock());
                EXPECT_TRUE(holds(kinds()[i])) << describe(now());
            }
            ASSERT_TRUE(pump_until([&] { return ended(); }));
        });
    }
}

}  // namespace
}  // namespace pelkora
