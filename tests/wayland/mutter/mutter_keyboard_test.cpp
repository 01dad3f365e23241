// Keys on GNOME's headless Wayland session (scripts/lib/mutter-session):
// the copy and paste chords reach a native Wayland mousepad through mutter's
// remote-desktop interface. mutter has no data-control, so the clipboard is
// read and written through its XWayland bridge, as the program does there.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/linux/wayland/mutter_keyboard.hpp"
#include "platform/linux/x11/x11_clipboard.hpp"

extern char** environ;

namespace pelkora {
namespace {

using namespace std::chrono_literals;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return done();
}

// Other chords the test needs (select all, save), through a session of its own.
void chord(unsigned key) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus, nullptr);
    auto call = [&](const char* path, const char* iface, const char* method, GVariant* args) {
        return g_dbus_connection_call_sync(bus, "org.gnome.Mutter.RemoteDesktop", path, iface, method, args,
                                           nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    };
    GVariant* created = call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                             "CreateSession", nullptr);
    ASSERT_NE(created, nullptr);
    gchar* path = nullptr;
    g_variant_get(created, "(o)", &path);
    const char* session = "org.gnome.Mutter.RemoteDesktop.Session";
    g_variant_unref(call(path, session, "Start", nullptr));
    for (auto [code, down] : {std::pair{29u, true}, {key, true}, {key, false}, {29u, false}})
        g_variant_unref(call(path, session, "NotifyKeyboardKeycode", g_variant_new("(ub)", code, down)));
    g_variant_unref(call(path, session, "Stop", nullptr));
    g_free(path);
    g_variant_unref(created);
    g_object_unref(bus);
}

constexpr unsigned kKeyA = 30, kKeyS = 31;

class MutterKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("pelkora-mutter-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_ / "config" / "glib-2.0" / "settings");
        std::ofstream(dir_ / "config" / "glib-2.0" / "settings" / "keyfile")
            << "[org/xfce/mousepad/preferences/file]\nsession-restore='never'\nadd-last-end-of-line=false\n"
               "make-backup=false\nmonitor-changes=false\n";
        file_ = dir_ / "note.txt";
        std::ofstream(file_) << "Labas rytas";
        const std::string home = "HOME=" + dir_.string(), config = "XDG_CONFIG_HOME=" + (dir_ / "config").string();
        std::vector<std::string> env = {home, config, "GSETTINGS_BACKEND=keyfile", "GDK_BACKEND=wayland",
                                        "GTK_IM_MODULE=gtk-im-context-simple"};
        for (char** e = environ; *e; ++e)
            if (!std::string_view(*e).starts_with("HOME=") && !std::string_view(*e).starts_with("GDK_BACKEND="))
                env.emplace_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = "mousepad", server = "--disable-server", path = file_.string();
        char* argv[] = {program.data(), server.data(), path.data(), nullptr};
        ASSERT_EQ(posix_spawnp(&editor_, "mousepad", nullptr, nullptr, argv, envp.data()), 0);

        auto keyboard = MutterKeyboard::create();
        ASSERT_TRUE(keyboard) << keyboard.error().message;
        keyboard_ = std::move(*keyboard);
        auto clipboard = X11Clipboard::create();
        ASSERT_TRUE(clipboard) << clipboard.error().message;
        clipboard_ = std::move(*clipboard);
    }

    void TearDown() override {
        if (editor_ > 0) {
            kill(editor_, SIGTERM);
            waitpid(editor_, nullptr, 0);
        }
        std::filesystem::remove_all(dir_);
    }

    std::filesystem::path dir_, file_;
    pid_t editor_ = -1;
    std::unique_ptr<MutterKeyboard> keyboard_;
    std::unique_ptr<X11Clipboard> clipboard_;
};

TEST_F(MutterKeyboardTest, CopiesFromAndPastesIntoANativeWaylandEditor) {
    // The window takes the focus once it shows; until then the keys go
    // nowhere. The clipboard crosses mutter's XWayland bridge a moment after
    // the editor takes it.
    ASSERT_TRUE(eventually([&] {
        chord(kKeyA);
        (void)clipboard_->empty();
        if (!keyboard_->send_copy()) return false;
        return eventually(
            [&] {
                auto text = clipboard_->read_text();
                return text && *text == "Labas rytas";
            },
            2s);
    })) << "the selection never reached the clipboard";

    ASSERT_TRUE(clipboard_->write_text("Ačiū, sudie"));
    EXPECT_TRUE(eventually([&] {
        chord(kKeyA);
        if (!keyboard_->send_paste()) return false;
        return eventually(
            [&] {
                chord(kKeyS);
                return read_file(file_) == "Ačiū, sudie";
            },
            2s);
    })) << read_file(file_);
}

TEST(MutterKeyboardSession, ClosesWhenNoChordHasComeForAWhile) {
    auto keyboard = MutterKeyboard::create(std::chrono::milliseconds(300));
    ASSERT_TRUE(keyboard) << keyboard.error().message;
    EXPECT_FALSE((*keyboard)->session_open());
    ASSERT_TRUE((*keyboard)->send_copy());
    EXPECT_TRUE((*keyboard)->session_open());
    EXPECT_TRUE(eventually([&] { return !(*keyboard)->session_open(); }, 5s));
    // The next chord opens a new one.
    ASSERT_TRUE((*keyboard)->send_paste());
    EXPECT_TRUE((*keyboard)->session_open());
}

TEST(MutterKeyboardCreate, FailsWithoutTheService) {
    // Another bus name cannot be faked here; the service's absence is what a
    // non-GNOME session gives, which the sway and KWin runs show. This checks
    // the message names what is missing when the bus is gone.
    const char* saved = getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string keep = saved ? saved : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    auto keyboard = MutterKeyboard::create();
    if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
    ASSERT_FALSE(keyboard);
    EXPECT_NE(keyboard.error().message.find("session bus"), std::string::npos);
}

}  // namespace
}  // namespace pelkora
