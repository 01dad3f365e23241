// Copy and paste chords through the RemoteDesktop portal into mousepad
// running as a native Wayland client of the headless KWin; the clipboard is
// read and set with wl-clipboard, the paste checked in the saved file.

#include "platform/linux/wayland/portal_keyboard.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/x_probe.hpp"

extern char** environ;

namespace pelkora {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Output of a shell command; empty when it fails.
std::string shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    return pclose(pipe) == 0 ? out : std::string();
}

// wl-paste waits for ever on KWin when the clipboard is empty.
std::string clipboard_text() {
    return shell("timeout 3 wl-paste --no-newline --type text/plain 2>/dev/null");
}

// mousepad on a file, as a Wayland client, with settings that keep its
// saved text exactly as typed.
class WaylandEditor {
public:
    explicit WaylandEditor(const std::string& text) {
        std::string pattern = (fs::temp_directory_path() / "pelkora-wl-editor.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        dir_ = pattern;
        file_ = dir_ / "note.txt";
        std::ofstream(file_, std::ios::binary) << text;
        fs::create_directories(dir_ / "config" / "glib-2.0" / "settings");
        std::ofstream(dir_ / "config" / "glib-2.0" / "settings" / "keyfile")
            << "[org/xfce/mousepad/preferences/file]\nsession-restore='never'\nautosave-timer=0\n"
               "monitor-changes=false\nadd-last-end-of-line=false\nmake-backup=false\n";

        std::vector<std::string> env = {
            "HOME=" + dir_.string(), "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
            "XDG_DATA_HOME=" + (dir_ / "data").string(),
            "XDG_CACHE_HOME=" + (dir_ / "cache").string(), "GSETTINGS_BACKEND=keyfile",
            "GTK_IM_MODULE=gtk-im-context-simple",
            // Wayland only: it must not fall back to XWayland.
            "GDK_BACKEND=wayland", "NO_AT_BRIDGE=1"};
        for (const char* name :
             {"PATH", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"}) {
            if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = "mousepad", server = "--disable-server", path = file_.string();
        char* argv[] = {program.data(), server.data(), path.data(), nullptr};
        const std::string log = (dir_ / "mousepad.log").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~WaylandEditor() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }

    WaylandEditor(const WaylandEditor&) = delete;
    WaylandEditor& operator=(const WaylandEditor&) = delete;

    bool running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    std::string saved() const { return read_file(file_); }
    std::string log() const { return read_file(dir_ / "mousepad.log"); }

private:
    fs::path dir_;
    fs::path file_;
    pid_t pid_ = -1;
};

class PortalKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto keyboard = PortalKeyboard::create(hold_);
        ASSERT_TRUE(keyboard) << keyboard.error().message;
        keyboard_ = std::move(*keyboard);
        auto user = PortalKeyboard::create(user_hold_);
        ASSERT_TRUE(user) << user.error().message;
        user_ = std::move(*user);
    }

    void chord(int modifier, int key) {
        for (auto [code, pressed] :
             {std::pair{modifier, true}, {key, true}, {key, false}, {modifier, false}})
            ASSERT_TRUE(user_->send_key(code, pressed));
    }

    ShortcutHold hold_;
    ShortcutHold user_hold_;
    std::unique_ptr<PortalKeyboard> keyboard_;
    std::unique_ptr<PortalKeyboard> user_;
};

TEST_F(PortalKeyboardTest, CopiesTheSelectionAndPastesIntoANativeWaylandEditor) {
    WaylandEditor editor("alpha beta gamma\n");
    ASSERT_TRUE(editor.running()) << editor.log();
    EXPECT_FALSE(keyboard_->modifiers_down()) << "no shortcut is held";

    // Until the window is up and focused the keys go nowhere, so select and
    // copy again until the text arrives: only our chord can put it there.
    const bool copied = test::eventually([&] {
        chord(KEY_LEFTCTRL, KEY_A);
        if (auto sent = keyboard_->send_copy(); !sent) return false;
        return clipboard_text() == "alpha beta gamma\n";
    });
    ASSERT_TRUE(copied) << "clipboard: " << clipboard_text() << "\n" << editor.log();

    // A paste of something else at the end, then the user saves.
    ASSERT_EQ(shell("wl-copy --type text/plain 'PASTED' && echo ok"), "ok\n");
    ASSERT_TRUE(test::eventually([] { return clipboard_text() == "PASTED"; }));
    chord(KEY_LEFTCTRL, KEY_END);
    ASSERT_TRUE(keyboard_->send_paste());
    const bool saved = test::eventually([&] {
        chord(KEY_LEFTCTRL, KEY_S);
        return editor.saved() == "alpha beta gamma\nPASTED";
    });
    EXPECT_TRUE(saved) << "saved: " << editor.saved();

    // Alt let go without having been pressed changes nothing in the text.
    keyboard_->release_alt();
    chord(KEY_LEFTCTRL, KEY_S);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(editor.saved(), "alpha beta gamma\nPASTED");
    // wl-copy serves the clipboard until it changes hands.
    (void)shell("timeout 3 wl-copy --clear");
}

}  // namespace
}  // namespace pelkora
