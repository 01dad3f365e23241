#pragma once
// Web view windows, looked up by label, and the bridge between their pages and
// the backend. Every member is called on the event-loop thread, except that a
// CommandReply may be settled from any thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"
#include "values/geometry.hpp"

namespace pelkora {

struct WindowSpec {
    std::string label;  // also selects the view: index.html?view=<label>
    int width = 0;      // logical pixels
    int height = 0;
    // Popup: created hidden, always on top, absent from the taskbar, not
    // centred. Otherwise: shown centred, focused, in the taskbar.
    bool popup = false;
};

struct PointerPosition {
    double x = 0;  // physical pixels
    double y = 0;
};

// Settles one call made by a view. Exactly one of the two is called, once,
// from any thread; dropping it unsettled rejects the call. Values keep their
// keys in insertion order, since records such as the settings have a fixed one.
class CommandReply {
public:
    virtual ~CommandReply() = default;
    virtual void resolve(const nlohmann::ordered_json& value) = 0;
    virtual void reject(const std::string& text) = 0;
};

struct CommandCall {
    std::string window;  // label of the calling view's window
    std::string name;
    nlohmann::json args;  // always an object
};

// Called on the event-loop thread for every view call.
using CommandHandler = std::function<void(CommandCall call, std::unique_ptr<CommandReply> reply)>;

class WindowShell {
public:
    virtual ~WindowShell() = default;

    virtual void set_command_handler(CommandHandler handler) = 0;

    // Makes the views' engine ready where it is loaded apart from the
    // program; every later call gives the first answer. A failure means that
    // no window can ever be made.
    virtual Result<void> start_views() { return {}; }
    // Called on the event-loop thread, once, when the views are lost for
    // good (a web process that keeps crashing, pages that never load):
    // start_views() fails from then on.
    virtual void set_views_lost_handler(std::function<void(const std::string& why)> handler) {
        (void)handler;
    }

    virtual bool exists(std::string_view label) = 0;
    virtual Result<void> create(const WindowSpec& spec) = 0;
    virtual void destroy(std::string_view label) = 0;

    // Maps the window, restores it if minimized and gives it the focus.
    virtual Result<void> show(std::string_view label) = 0;
    virtual Result<void> hide(std::string_view label) = 0;
    virtual Result<bool> is_visible(std::string_view label) = 0;
    // Whether the window is the desktop's active one, holding the keyboard.
    virtual Result<bool> has_focus(std::string_view label) = 0;
    virtual Result<void> set_always_on_top(std::string_view label, bool on_top) = 0;
    // In front of whatever program the user is in, with the input focus.
    virtual Result<void> force_foreground(std::string_view label) = 0;

    virtual std::optional<double> scale_factor(std::string_view label) = 0;
    virtual std::optional<Point> outer_position(std::string_view label) = 0;  // physical
    virtual std::optional<Size> outer_size(std::string_view label) = 0;       // physical
    virtual std::optional<Size> inner_size(std::string_view label) = 0;       // physical
    virtual Result<void> set_inner_size(std::string_view label, double width,
                                        double height) = 0;                       // logical
    virtual Result<void> move(std::string_view label, Point outer_top_left) = 0;  // physical

    // Monitors in the system's order, rectangles in physical pixels.
    virtual std::vector<Monitor> monitors() = 0;
    // The monitor the window is on.
    virtual std::optional<Monitor> monitor_of(std::string_view label) = 0;
    virtual std::optional<PointerPosition> pointer_position() = 0;

    // Delivers {"event":name,"payload":payload} to that one window's page.
    virtual void emit(std::string_view label, std::string_view event,
                      const nlohmann::ordered_json& payload) = 0;

    // The views draw their text at `factor` times its normal size (1 to 2),
    // now and in every window made later. Where the web engine follows the
    // desktop's text size itself, it only keeps the pages at `factor`.
    virtual void set_text_scale(double factor) { (void)factor; }
    // How much the windows' logical sizes must grow for the views' text: the
    // factor set, or 1 where scale_factor() already carries the text size.
    virtual double text_scale() { return 1.0; }

    // A window is likely to be shown soon (a hotkey was pressed): pages let
    // go of while nothing was shown start loading again, beside the capture.
    virtual void wake_views() {}

    // Keeps every window of ours, made now or later, out of other programs'
    // screen captures and screen sharing, where the system allows it; where
    // it does not, nothing happens.
    virtual void set_hidden_from_capture(bool hidden) { (void)hidden; }
};

}  // namespace pelkora
