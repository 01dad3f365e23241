#pragma once
// One view's link to the backend: the "pelkora" script message handler whose
// promise replies settle command calls, events evaluated into the page, and
// the "pelkoraDrag" handler that starts a window move from the page's drag
// regions.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "platform/event_loop.hpp"
#include "platform/window_shell.hpp"
#include "util/result.hpp"
#include "values/view_message.hpp"

namespace pelkora {

// The script that hands {"event":event,"payload":payload} to the page.
std::string view_event_script(std::string_view event, const nlohmann::ordered_json& payload);

class ViewBridge {
public:
    using Dispatch = std::function<void(CommandCall, std::unique_ptr<CommandReply>)>;

    // Registers the handlers on `content`, the view's own manager, so it must
    // run before the page loads. Replies are settled through `loop`, which
    // must outlive every reply handed out.
    ViewBridge(EventLoop& loop, std::string label, GtkWindow* window, WebKitWebView* view,
               WebKitUserContentManager* content, Dispatch dispatch);
    ~ViewBridge();
    ViewBridge(const ViewBridge&) = delete;
    ViewBridge& operator=(const ViewBridge&) = delete;

    void emit(std::string_view event, const nlohmann::ordered_json& payload);

private:
    struct Press {
        guint button = 0;
        double x_root = 0;
        double y_root = 0;
        guint32 time = 0;
    };

    static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer self);
    static void on_drag(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);

    void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
    void start_move();

    EventLoop& loop_;
    std::string label_;
    GtkWindow* window_;
    WebKitWebView* view_;
    WebKitUserContentManager* content_;
    Dispatch dispatch_;
    std::optional<Press> last_press_;
    // Replies hold a weak reference: one settled after the window is gone
    // is dropped instead of reaching a dead page.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::vector<std::pair<gpointer, gulong>> handlers_;
};

}  // namespace pelkora
