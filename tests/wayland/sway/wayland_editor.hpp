/*
 * Starts mousepad on a temporary file and hands tests its process id, window and saved text.
 * Construction does all the work: start() writes the file and settings, spawn() launches the
 * process, and the window is then polled for in sway's tree until it shows the file and has focus.
 * Failures are kept as text, so ready() has to be checked before anything else is used. The
 * destructor stops the process and then removes the folder.
 */
#pragma once
// mousepad as a native Wayland program inside the test's sway session, on a
// file of the test's choosing, in a folder of its own (HOME, settings: no
// session restore, no backups, no added line feed on saving). Keys are the
// test's business; this finds the window through sway and reads the file.
//
//   test::WaylandEditor editor("alpha beta\n");
//   ASSERT_TRUE(editor.ready()) << editor.failure();
//
// Given a user name, it runs as that user (the test must run as root).

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "desktop/command_output.hpp"
#include "desktop/eventually.hpp"

extern char** environ;

namespace pelkora::test {

// sway's view of the windows, through its own command-line client.
inline nlohmann::json sway_tree() {
    // Parsing without exceptions: if swaymsg fails or prints no JSON, the result is an empty
    // object, in which no window is found, and the caller's polling simply goes on.
    auto tree = nlohmann::json::parse(output_of("swaymsg -r -t get_tree"), nullptr, false);
    return tree.is_discarded() ? nlohmann::json::object() : tree;
}

// The first node (depth first) for which `match` holds.
inline std::optional<nlohmann::json> find_node(
    const nlohmann::json& node, const std::function<bool(const nlohmann::json&)>& match) {
    if (match(node)) return node;
    // sway lists floating windows apart from tiled ones, so both lists are searched at each level.
    for (const char* list : {"nodes", "floating_nodes"}) {
        if (!node.contains(list) || !node[list].is_array()) continue;
        for (const auto& child : node[list])
            if (auto found = find_node(child, match)) return found;
    }
    return std::nullopt;
}

class WaylandEditor {
public:
    // The whole start happens in the initialiser of failure_ and may take as long as its waits do.
    explicit WaylandEditor(std::string_view text, std::string user = {})
        : user_(std::move(user)), failure_(start(text)) {}

    ~WaylandEditor() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // exited() also reaps the process. SIGKILL follows if mousepad has not ended ten
            // seconds after SIGTERM, and the folder goes last, when nothing should be writing to
            // it.
            if (!eventually([&] { return exited(); }, std::chrono::seconds(10))) {
                kill(pid_, SIGKILL);
                eventually([&] { return exited(); }, std::chrono::seconds(10));
            }
        }
        std::error_code ignored;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
    }

    WaylandEditor(const WaylandEditor&) = delete;
    WaylandEditor& operator=(const WaylandEditor&) = delete;

    bool ready() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }
    pid_t pid() const { return pid_; }
    // sway's container id of the window.
    std::int64_t con_id() const { return con_id_; }

    // The window as sway has it now; none once it is gone.
    std::optional<nlohmann::json> node() const {
        // The process id is compared first, so app_id is read only from this process's windows.
        // Containers without a pid give -1 here.
        return find_node(sway_tree(), [&](const nlohmann::json& n) {
            return n.value("pid", -1) == pid_ && n.value("app_id", std::string()) == "mousepad";
        });
    }

    bool focused() const {
        const auto n = node();
        return n && n->value("focused", false);
    }

    std::optional<std::string> file_text() const {
        std::ifstream in(file_, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Waits (generously) until the saved file holds `expected`; returns what it holds.
    std::string saved_until(const std::string& expected) const {
        // The result of the wait is dropped on purpose: after a timeout the caller gets the actual
        // content, which makes a more useful failed comparison than a bare false.
        eventually([&] { return file_text() == expected; });
        return file_text().value_or("<no file>");
    }

private:
    // Returns an empty string on success, else the reason, which becomes failure_.
    std::string start(std::string_view text) {
        char pattern[] = "/tmp/pelkora-wl-editor.XXXXXX";
        if (mkdtemp(pattern) == nullptr) return "cannot make a folder";
        dir_ = pattern;
        file_ = dir_ / "note.txt";
        std::ofstream(file_, std::ios::binary) << text;
        std::filesystem::create_directories(dir_ / "config" / "glib-2.0" / "settings");
        std::ofstream(dir_ / "config" / "glib-2.0" / "settings" / "keyfile")
            << "[org/xfce/mousepad/preferences/file]\nsession-restore='never'\nautosave-timer=0\n"
               "monitor-changes=false\nadd-last-end-of-line=false\nmake-backup=false\n";
        if (!user_.empty()) {
            const passwd* pw = getpwnam(user_.c_str());
            if (pw == nullptr) return "no user " + user_;
            uid_ = pw->pw_uid;
            gid_ = pw->pw_gid;
            // The walk covers what is inside dir_ but not dir_ itself, hence the separate chown
            // after it. It runs before the spawn, so that the other user can read the settings and
            // save the file.
            for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_))
                (void)!chown(entry.path().c_str(), uid_, gid_);
            (void)!chown(dir_.c_str(), uid_, gid_);
        }
        if (!spawn()) return "cannot start mousepad";
        // Waiting also stops when mousepad exits, which saves the full timeout. con_id_ tells the
        // two endings apart: it is still 0 if no window was found.
        if (!eventually([&] { return exited() || found(); }) || con_id_ == 0)
            return "mousepad's window did not appear: " + log();
        // Keystrokes go to the focused window, so a test that typed sooner could lose them.
        if (!eventually([&] { return focused(); })) return "mousepad's window has no focus";
        return {};
    }

    bool found() {
        // The title must name the file, so a window that has not loaded it yet doesn't count.
        const auto n = node();
        if (!n || n->value("name", std::string()).find("note.txt") == std::string::npos)
            return false;
        con_id_ = n->value("id", std::int64_t{0});
        return true;
    }

    std::string log() const {
        std::ifstream in(dir_ / "mousepad.log");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    bool spawn() {
        std::vector<std::string> env = {
            "HOME=" + dir_.string(),
            "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
            "XDG_DATA_HOME=" + (dir_ / "data").string(),
            "XDG_CACHE_HOME=" + (dir_ / "cache").string(),
            "GSETTINGS_BACKEND=keyfile",
            "GTK_IM_MODULE=gtk-im-context-simple",
            "GDK_BACKEND=wayland",
            "NO_AT_BRIDGE=1",
        };
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view entry(*e);
            // The name keeps its equals sign, so "HOME=" doesn't match "HOMEPAGE=x". An entry
            // without the sign gives an empty name (npos + 1 is 0), which matches anything and is
            // left out.
            const auto name = entry.substr(0, entry.find('=') + 1);
            bool own = false;
            for (const auto& o : env)
                own = own || std::string_view(o).substr(0, name.size()) == name;
            if (!own) env.emplace_back(entry);
        }
        std::vector<std::string> args = {"mousepad", "--disable-server", file_.string()};
        if (!user_.empty()) {
            // The compositor's own runtime folder, where its socket is.
            const char* socket = std::getenv("WAYLAND_DISPLAY");
            env.push_back("XDG_RUNTIME_DIR=" +
                          std::filesystem::path(socket ? socket : "").parent_path().string());
            // setpriv runs mousepad in its own process, so the pid stays.
            args.insert(args.begin(), {"setpriv", "--reuid=" + std::to_string(uid_),
                                       "--regid=" + std::to_string(gid_), "--clear-groups"});
        }
        // These pointers lead into the strings of env and args, so both lists must be complete by
        // now: a later insertion could move the strings and leave the pointers dangling.
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string log_path = (dir_ / "mousepad.log").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // After the open of descriptor 1, since the actions run in order: errors then land in the
        // same log, which start() quotes when no window appears.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int failed =
            posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawnp returns an error number and leaves the pid unspecified on failure, so it is
        // reset for exited() and the destructor.
        if (failed != 0) pid_ = -1;
        return pid_ > 0;
    }

    // Reaps the process once it has ended and forgets its id, so no later kill() can hit another
    // process that was given the same number. While mousepad runs, waitpid returns 0 and the
    // answer is false.
    bool exited() {
        if (pid_ <= 0) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        pid_ = -1;
        return true;
    }

    std::string user_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::filesystem::path dir_;
    std::filesystem::path file_;
    pid_t pid_ = -1;
    std::int64_t con_id_ = 0;
    // Declared last because its initialiser runs start(), which sets the members above; their own
    // initialisers would otherwise run afterwards and overwrite them.
    std::string failure_;
};

}  // namespace pelkora::test
