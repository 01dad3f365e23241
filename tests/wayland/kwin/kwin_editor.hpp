/*
 * Runs a text editor as a child process for the length of one object, in a temporary directory
 * that holds its home, settings, log and the edited file. The constructor writes the file and the
 * settings before it spawns the editor, which finds them there when it starts. If the directory or
 * the process cannot be made, pid_ stays or becomes -1, so a test asks running() first and prints
 * log(). After sending keys it polls saved(), which reads the file anew at each call.
 */
#pragma once
// mousepad on a file, as a native Wayland client of the test's compositor,
// with settings that keep its saved text exactly as typed. Keys are the
// test's business.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace pelkora::test {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a caller may poll before it exists.
inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// mousepad on a file, as a Wayland client, with settings that keep its
// saved text exactly as typed.
class KwinEditor {
public:
    explicit KwinEditor(const std::string& text) {
        std::string pattern = (fs::temp_directory_path() / "pelkora-wl-editor.XXXXXX").string();
        // mkdtemp writes the final name over the X's in place. When it fails, dir_ stays empty and
        // pid_ stays -1, and the destructor has nothing to do.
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
        // The environment is built from nothing, so these four are the only values taken over from
        // the test; a variable that is not set is left out.
        for (const char* name :
             {"PATH", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"}) {
            if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
        }
        // These pointers lead into the strings of env, which must not change from here until the
        // spawn. The null pointer ends the list.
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
        // Descriptor 1 is opened on the log first, then copied to 2, so both streams share one
        // file position and do not overwrite each other.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~KwinEditor() {
        // The check matters: kill with -1 would signal every process the user may signal.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            // Waiting for the end of the child leaves no zombie, and the editor no longer writes
            // into the directory when it is removed.
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }

    KwinEditor(const KwinEditor&) = delete;
    KwinEditor& operator=(const KwinEditor&) = delete;

    bool running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    std::string saved() const { return read_file(file_); }
    std::string log() const { return read_file(dir_ / "mousepad.log"); }

private:
    fs::path dir_;
    fs::path file_;
    pid_t pid_ = -1;
};

}  // namespace pelkora::test
