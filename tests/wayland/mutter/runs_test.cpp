// A user's run on GNOME 43 (mutter): no global-shortcut service, so the
// settings list the commands to bind in GNOME's own keyboard settings; the
// command takes the hotkey's path over a selection in a native Wayland
// editor, and an inline mode pastes its answer back with the user's
// clipboard kept (through mutter's XWayland clipboard bridge).

#include <gio/gio.h>

#include <string>
#include <utility>

#include "wayland/kwin/kwin_editor.hpp"
#include "wayland/program_scenario.hpp"

namespace pelkora {
namespace {

using test::sse_response;
using test::text_json;

constexpr unsigned kCtrl = 29, kShift = 42, kHome = 102, kEnd = 107, kS = 31;


// The user's keys, through a remote-desktop session of the test's own that
// stays open (its keyboard joins the seat only while it is).
class UserKeys {
public:
    UserKeys() {
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        GVariant* created = call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                                 "CreateSession", nullptr);
        if (!created) return;
        gchar* path = nullptr;
        g_variant_get(created, "(o)", &path);
        session_ = path;
        g_free(path);
        g_variant_unref(created);
        if (GVariant* started = call(session_.c_str(), kSession, "Start", nullptr)) g_variant_unref(started);
    }
    ~UserKeys() {
        if (!session_.empty())
            if (GVariant* stopped = call(session_.c_str(), kSession, "Stop", nullptr)) g_variant_unref(stopped);
        if (bus_) g_object_unref(bus_);
    }
    bool ok() const { return !session_.empty(); }
    void press(unsigned modifier, unsigned key) {
        for (auto [code, down] : {std::pair{modifier, true}, {key, true}, {key, false}, {modifier, false}})
            if (GVariant* r = call(session_.c_str(), kSession, "NotifyKeyboardKeycode",
                                   g_variant_new("(ub)", code, down ? TRUE : FALSE)))
                g_variant_unref(r);
    }

private:
    static constexpr const char* kSession = "org.gnome.Mutter.RemoteDesktop.Session";
    GVariant* call(const char* path, const char* iface, const char* method, GVariant* args) {
        return g_dbus_connection_call_sync(bus_, "org.gnome.Mutter.RemoteDesktop", path, iface, method, args,
                                           nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    }
    GDBusConnection* bus_ = nullptr;
    std::string session_;
};

std::string x_clipboard() { return test::output_of("timeout 3 xclip -o -selection clipboard 2>/dev/null"); }

class MutterRuns : public test::ProgramScenario {};

TEST_F(MutterRuns, TheCommandRunsAnInlineModeOverTheSelectionAndTheSettingsListIt) {
    ASSERT_TRUE(launch(R"("modes": {"istaisyti": {"enabled": true, "hotkey": "Ctrl+Shift+8", "place": "inline"}})"))
        << diagnostics();
    EXPECT_NE(diagnostics().find("keyboard mutter-remote-desktop, hotkeys x11, focus ours-through-xwayland, "
                                 "clipboard x11"),
              std::string::npos)
        << diagnostics();
    // The settings window (standing in for the tray icon) lists the commands
    // on its general tab.
    EXPECT_TRUE(test::eventually([&] {
        (void)page_value("settings",
                         "[...document.querySelectorAll('.tabs button')].find(b => b.textContent === 'Bendri')"
                         "?.click(), ''");
        return page_value("settings", "document.body.textContent").find("pelkora --run istaisyti") !=
               std::string::npos;
    })) << diagnostics();

    UserKeys keys;
    ASSERT_TRUE(keys.ok());
    test::KwinEditor editor("Labs vakars\nAntra eilutė.\n");
    ASSERT_TRUE(editor.running()) << editor.log();
    // mutter gives the editor the focus once it shows; the selection then
    // reaches XWayland's primary selection.
    ASSERT_TRUE(test::eventually([&] {
        keys.press(kCtrl, kHome);
        keys.press(kShift, kEnd);
        return test::output_of("timeout 3 xclip -o -selection primary 2>/dev/null") == "Labs vakars";
    })) << editor.log();
    FILE* pipe = popen("xclip -selection clipboard -i", "w");
    ASSERT_NE(pipe, nullptr);
    fputs("mano iškarpinė", pipe);
    pclose(pipe);
    ASSERT_TRUE(test::eventually([] { return x_clipboard() == "mano iškarpinė"; }));
    server.push(sse_response({text_json("Labas vakaras")}));

    EXPECT_EQ(run_command("--run istaisyti"), 0);
    ASSERT_TRUE(test::eventually([&] { return generations().size() == 1; })) << diagnostics();
    EXPECT_NE(generations()[0].body.find("Labs vakars"), std::string::npos) << generations()[0].body;
    EXPECT_TRUE(test::eventually([&] {
        keys.press(kCtrl, kS);
        return editor.saved() == "Labas vakaras\nAntra eilutė.\n";
    })) << editor.saved() << diagnostics();
    EXPECT_TRUE(test::eventually([] { return x_clipboard() == "mano iškarpinė"; })) << x_clipboard();
}

}  // namespace
}  // namespace pelkora
