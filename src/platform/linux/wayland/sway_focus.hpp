#pragma once
// The focused window as sway sees it: a window is sway's container id, its
// program the pid sway reports for it (the client's own for Wayland
// windows, the X client's claim for XWayland ones). Any thread may call it.

#include <memory>
#include <optional>

#include "platform/focus.hpp"
#include "platform/linux/wayland/sway_ipc.hpp"

namespace pelkora {

class SwayFocus final : public Focus {
public:
    // Connects to $SWAYSOCK.
    static Result<std::unique_ptr<SwayFocus>> create();

    std::optional<ForegroundWindow> foreground() override;
    void activate(WindowHandle window) override;
    bool paste_target_refused() override;

private:
    struct Focused {
        WindowHandle id = 0;
        std::optional<long> pid;
    };
    explicit SwayFocus(std::unique_ptr<SwayIpc> ipc) : ipc_(std::move(ipc)) {}
    // Fails when sway cannot be asked.
    Result<std::optional<Focused>> focused();

    std::unique_ptr<SwayIpc> ipc_;
};

// The focused window of a get_tree reply; none when no window has the focus
// (a workspace or an output may be the focused node) or the tree is malformed.
struct SwayFocusedNode {
    std::uint64_t id = 0;
    std::optional<long> pid;
    bool operator==(const SwayFocusedNode&) const = default;
};
std::optional<SwayFocusedNode> focused_node(const nlohmann::json& tree);

}  // namespace pelkora
