#pragma once
// mousepad as a native Wayland program inside the test's sway session, on a
// file of the test's choosing, in a folder of its own (desktop/mousepad.hpp).
// Keys are the test's business; this finds the window through sway and reads
// the file.
//
//   test::WaylandEditor editor("alpha beta\n");
//   ASSERT_TRUE(editor.ready()) << editor.failure();
//
// Given a user name, it runs as that user (the test must run as root).

#include <pwd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/command_output.hpp"
#include "desktop/eventually.hpp"
#include "desktop/mousepad.hpp"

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

    WaylandEditor(const WaylandEditor&) = delete;
    WaylandEditor& operator=(const WaylandEditor&) = delete;

    bool ready() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }
    pid_t pid() const { return mousepad_.pid(); }
    // sway's container id of the window.
    std::int64_t con_id() const { return con_id_; }

    // The window as sway has it now; none once it is gone.
    std::optional<nlohmann::json> node() const {
        return find_node(sway_tree(), [&](const nlohmann::json& n) {
            return n.value("pid", -1) == mousepad_.pid() &&
                   n.value("app_id", std::string()) == "mousepad";
        });
    }

    bool focused() const {
        const auto n = node();
        return n && n->value("focused", false);
    }

    std::optional<std::string> file_text() const { return mousepad_.file_text(); }

    // Waits (generously) until the saved file holds `expected`; returns what it holds.
    std::string saved_until(const std::string& expected) const {
        // The result of the wait is dropped on purpose: after a timeout the caller gets the actual
        // content, which makes a more useful failed comparison than a bare false.
        eventually([&] { return file_text() == expected; });
        return file_text().value_or("<no file>");
    }

private:
    std::string start(std::string_view text) {
        // Under /tmp, where another user can reach it.
        if (!mousepad_.prepare(text, "note.txt", "/tmp")) return "cannot make a folder";
        MousepadOptions options;
        if (!user_.empty()) {
            const passwd* pw = getpwnam(user_.c_str());
            if (pw == nullptr) return "no user " + user_;
            const uid_t uid = pw->pw_uid;
            const gid_t gid = pw->pw_gid;
            const auto& dir = mousepad_.dir();
            for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
                (void)!chown(entry.path().c_str(), uid, gid);
            (void)!chown(dir.c_str(), uid, gid);
            // The compositor's own runtime folder, where its socket is.
            const char* socket = std::getenv("WAYLAND_DISPLAY");
            options.extra.push_back(
                "XDG_RUNTIME_DIR=" +
                std::filesystem::path(socket ? socket : "").parent_path().string());
            options.wrapper = {"setpriv", "--reuid=" + std::to_string(uid),
                               "--regid=" + std::to_string(gid), "--clear-groups"};
        }
        if (!mousepad_.spawn("wayland", options)) return "cannot start mousepad";
        if (!eventually([&] { return mousepad_.exited() || found(); }) || con_id_ == 0)
            return "mousepad's window did not appear: " + mousepad_.log();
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

    std::string user_;
    Mousepad mousepad_;
    std::int64_t con_id_ = 0;
    // Declared last because its initialiser runs start(), which sets the members above; their own
    // initialisers would otherwise run afterwards and overwrite them.
    std::string failure_;
};

}  // namespace pelkora::test
