/*
 * Asks sway for its whole tree, walks it to the focused node and reads that node's id and pid. The
 * private focused() tells two kinds of nothing apart: a failed Result when sway could not be
 * asked, and an empty optional when it answered but no window has the focus. foreground() treats
 * both alike, while paste_target_refused() gives them opposite answers.
 */
#include "platform/linux/wayland/sway_focus.hpp"

#include <unistd.h>

#include <string>

#include "platform/linux/process_owner.hpp"

namespace pelkora {

namespace {

// Deep enough for any real layout, shallow enough for the stack.
constexpr int kMaxDepth = 64;

// Containers, floating or not, hold windows; workspaces and outputs are
// nodes without a window of their own.
bool is_window(const nlohmann::json& node) {
    const std::string type = sway::string_field(node, "type").value_or("");
    // The presence of either key is what counts, whatever its value; a con with neither is not
    // taken for a window.
    return (type == "con" || type == "floating_con") &&
           (node.contains("app_id") || node.contains("window"));
}

const nlohmann::json* find_focused(const nlohmann::json& node, int depth) {
    if (!node.is_object() || depth > kMaxDepth) return nullptr;
    // Depth first: a node is tested before its children, and the search ends at the first one
    // marked as focused.
    const auto focused = node.find("focused");
    if (focused != node.end() && focused->is_boolean() && focused->get<bool>()) return &node;
    for (const char* list : {"nodes", "floating_nodes"}) {
        const auto children = node.find(list);
        if (children == node.end() || !children->is_array()) continue;
        for (const auto& child : *children)
            if (const auto* found = find_focused(child, depth + 1)) return found;
    }
    return nullptr;
}

}  // namespace

std::optional<SwayFocusedNode> focused_node(const nlohmann::json& tree) {
    const nlohmann::json* node = find_focused(tree, 0);
    if (node == nullptr || !is_window(*node)) return std::nullopt;
    const auto id = node->find("id");
    // Zero is rejected because activate() reads it as no window.
    if (id == node->end() || !id->is_number_unsigned() || id->get<std::uint64_t>() == 0)
        return std::nullopt;
    SwayFocusedNode result{id->get<std::uint64_t>(), std::nullopt};
    const auto pid = node->find("pid");
    // A window without a usable pid is still returned, and callers must handle the empty pid.
    if (pid != node->end() && pid->is_number_integer() && pid->get<long>() > 0)
        result.pid = pid->get<long>();
    return result;
}

Result<std::unique_ptr<SwayFocus>> SwayFocus::create() {
    auto path = sway_socket_path();
    if (!path) return fail(path.error());
    auto ipc = SwayIpc::connect(*path);
    if (!ipc) return fail(ipc.error());
    return std::unique_ptr<SwayFocus>(new SwayFocus(std::move(*ipc)));
}

Result<std::optional<SwayFocus::Focused>> SwayFocus::focused() {
    auto tree = ipc_->request(sway::Message::get_tree);
    if (!tree) return fail(tree.error());
    const auto node = focused_node(*tree);
    if (!node) return std::optional<Focused>();
    return std::optional<Focused>(Focused{node->id, node->pid});
}

std::optional<ForegroundWindow> SwayFocus::foreground() {
    const auto window = focused();
    if (!window || !*window) return std::nullopt;
    const auto& pid = (*window)->pid;
    return ForegroundWindow{(*window)->id, pid && *pid == static_cast<long>(getpid())};
}

void SwayFocus::activate(WindowHandle window) {
    if (window == 0) return;
    // A window that closed meanwhile is sway's "no matching node": nothing to do.
    (void)ipc_->command("[con_id=" + std::to_string(window) + "] focus");
}

bool SwayFocus::paste_target_refused() {
    // Keys must not go out blind when sway cannot say where they would land.
    const auto window = focused();
    // No answer refuses the paste, while an answer that no window has the focus lets it through.
    // Once there is a window, a pid or an owner that cannot be found refuses as well.
    if (!window) return true;
    if (!*window) return false;
    const auto& pid = (*window)->pid;
    if (!pid) return true;
    const auto owner = process_owner(static_cast<pid_t>(*pid));
    if (!owner) return true;
    const uid_t us = geteuid();
    // Both ids must be ours: for user 1000, a set-user-ID program with real id 1000 and effective
    // id 0 is refused.
    return owner->real != us || owner->effective != us;
}

}  // namespace pelkora
