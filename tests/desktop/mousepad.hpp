#pragma once
// mousepad as the user's editor in tests, whatever display it shows on: its
// own process (no D-Bus single instance) on a file of the test's choosing,
// in a fresh folder that is also its HOME. Its settings go through
// GSettings' keyfile backend, so nothing is shared with other editors or
// with a settings daemon on the session bus, and keep the saved text exactly
// as typed: no session restore, no autosave, no backup files, no "file
// changed" questions, no extra line feed at the end, no indenting.
//
// Finding its window and pressing keys are the display's business: the
// X11 editor (desktop/editor.hpp) and the Wayland ones build on this. The
// process is stopped and its folder removed in the destructor.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/eventually.hpp"

extern char** environ;

namespace pelkora::test {

struct MousepadOptions {
    // The variables passed on from this process's environment; all when empty.
    std::vector<std::string> inherit;
    // More of its environment, over what is passed on.
    std::vector<std::string> extra;
    // A program that runs mousepad in its own process, so the pid stays (setpriv).
    std::vector<std::string> wrapper;
};

class Mousepad {
public:
    Mousepad() = default;
    ~Mousepad() {
        stop();
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }

    Mousepad(const Mousepad&) = delete;
    Mousepad& operator=(const Mousepad&) = delete;

    // Makes the folder under `parent` with `file_name` holding exactly
    // `text`, and the settings; false when the folder cannot be made.
    bool prepare(std::string_view text, std::string_view file_name,
                 const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
        std::string pattern = (parent / "pelkora-editor.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return false;
        dir_ = pattern;
        file_ = dir_ / file_name;
        write_file(file_, text);
        std::filesystem::create_directories(dir_ / "config" / "glib-2.0" / "settings");
        write_file(dir_ / "config" / "glib-2.0" / "settings" / "keyfile",
                   "[org/xfce/mousepad/preferences/file]\n"
                   "session-restore='never'\n"
                   "autosave-timer=0\n"
                   "monitor-changes=false\n"
                   "add-last-end-of-line=false\n"
                   "make-backup=false\n"
                   "\n"
                   "[org/xfce/mousepad/preferences/view]\n"
                   "auto-indent=false\n"
                   "smart-backspace=false\n"
                   "smart-home-end='disabled'\n"
                   "word-wrap=false\n"
                   "\n"
                   "[org/xfce/mousepad/preferences/window]\n"
                   "path-in-title=true\n");
        return true;
    }

    // Starts mousepad on the file, its output into the folder's mousepad.log.
    // `backend` is GDK's: "x11", or "wayland" so that it never falls back to
    // XWayland.
    bool spawn(const std::string& backend, const MousepadOptions& options = {}) {
        std::vector<std::string> env = environment(backend, options);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args = options.wrapper;
        args.insert(args.end(), {"mousepad", "--disable-server", file_.string()});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string log_path = (dir_ / "mousepad.log").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int failed =
            posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) pid_ = -1;
        return pid_ > 0;
    }

    // True once the process has ended (or never started); reaps it.
    bool exited() {
        if (pid_ <= 0) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = -1;
        return true;
    }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (!eventually([&] { return exited(); }, std::chrono::seconds(10))) {
            kill(pid_, SIGKILL);
            eventually([&] { return exited(); }, std::chrono::seconds(10));
        }
    }

    pid_t pid() const { return pid_; }
    const std::filesystem::path& dir() const { return dir_; }
    const std::filesystem::path& file() const { return file_; }
    // The file as last saved; nothing when it cannot be read.
    std::optional<std::string> file_text() const { return read_file(file_); }
    std::string log() const { return read_file(dir_ / "mousepad.log").value_or(""); }

    static std::optional<std::string> read_file(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    static void write_file(const std::filesystem::path& path, std::string_view text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }

    std::vector<std::string> environment(const std::string& backend,
                                         const MousepadOptions& options) const {
        std::vector<std::string> own = {
            "HOME=" + dir_.string(),
            "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
            "XDG_DATA_HOME=" + (dir_ / "data").string(),
            "XDG_CACHE_HOME=" + (dir_ / "cache").string(),
            "XDG_STATE_HOME=" + (dir_ / "state").string(),
            "GSETTINGS_BACKEND=keyfile",
            // Keys straight to the text, never through an input method.
            "GTK_IM_MODULE=gtk-im-context-simple",
            "GDK_BACKEND=" + backend,
            "NO_AT_BRIDGE=1",
        };
        own.insert(own.end(), options.extra.begin(), options.extra.end());
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view entry(*e);
            const auto name = entry.substr(0, entry.find('=') + 1);
            bool replaced = false;
            for (const auto& o : own)
                replaced = replaced || std::string_view(o).substr(0, name.size()) == name;
            bool passed = options.inherit.empty();
            for (const auto& i : options.inherit) passed = passed || name == i + "=";
            if (!replaced && passed) env.emplace_back(entry);
        }
        env.insert(env.end(), own.begin(), own.end());
        return env;
    }

    std::filesystem::path dir_;
    std::filesystem::path file_;
    pid_t pid_ = -1;
};

}  // namespace pelkora::test
