#include "platform/linux/gtk/view_bridge.hpp"

#include <atomic>
#include <exception>
#include <utility>

#include "util/wipe.hpp"

namespace pelkora {

namespace {

using ojson = nlohmann::ordered_json;

std::string dump(const ojson& value) {
    // Invalid UTF-8 in a string becomes U+FFFD instead of throwing.
    return value.dump(-1, ' ', false, ojson::error_handler_t::replace);
}

// The WebKit side of one call: the reply object and the JavaScript context
// its value is made in. Touched only on the event-loop thread.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~PendingReply() {
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // The page receives the JSON text and parses it itself.
    void resolve(const std::string& json_text) {
        JSCValue* value = jsc_value_new_string(context_, json_text.c_str());
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
    }
    void reject(const std::string& text) {
        gchar* valid = g_utf8_make_valid(text.c_str(), -1);
        webkit_script_message_reply_return_error_message(reply_, valid);
        g_free(valid);
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

class ScriptReply final : public CommandReply {
public:
    ScriptReply(EventLoop& loop, std::weak_ptr<int> page, std::shared_ptr<PendingReply> pending,
                std::string command)
        : loop_(loop),
          page_(std::move(page)),
          pending_(std::move(pending)),
          command_(std::move(command)) {}

    ~ScriptReply() override {
        if (!settled_.exchange(true))
            send(false, "command " + command_ + " ended without an answer");
    }

    void resolve(const ojson& value) override {
        if (settled_.exchange(true)) return;
        send(true, dump(value));
    }

    void reject(const std::string& text) override {
        if (settled_.exchange(true)) return;
        send(false, text);
    }

private:
    // Any thread: the WebKit objects are only used on the loop's thread, and
    // only while the page that asked still exists.
    void send(bool ok, std::string text) {
        loop_.post(
            [page = std::move(page_), pending = std::move(pending_), ok, text = std::move(text)] {
                if (page.expired()) return;
                if (ok) {
                    pending->resolve(text);
                } else {
                    pending->reject(text);
                }
            });
    }

    EventLoop& loop_;
    std::weak_ptr<int> page_;
    std::shared_ptr<PendingReply> pending_;
    std::string command_;
    std::atomic<bool> settled_{false};
};

}  // namespace

std::string view_event_script(std::string_view event, const ojson& payload) {
    // A page that has not installed its entry point yet simply misses the event.
    return "if (window.__pelkoraEvent) window.__pelkoraEvent(" + view_event_json(event, payload) +
           ");";
}

ViewBridge::ViewBridge(EventLoop& loop, std::string label, GtkWindow* window, WebKitWebView* view,
                       WebKitUserContentManager* content, Dispatch dispatch)
    : loop_(loop),
      label_(std::move(label)),
      window_(GTK_WINDOW(g_object_ref(window))),
      view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      content_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content))),
      dispatch_(std::move(dispatch)) {
    // Connected before registering, so no message can slip past.
    handlers_.emplace_back(content_,
                           g_signal_connect(content_, "script-message-with-reply-received::pelkora",
                                            G_CALLBACK(on_message), this));
    handlers_.emplace_back(content_,
                           g_signal_connect(content_, "script-message-received::pelkoraDrag",
                                            G_CALLBACK(on_drag), this));
    handlers_.emplace_back(
        view_, g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this));
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, "pelkora",
                                                                           nullptr);
    webkit_user_content_manager_register_script_message_handler(content_, "pelkoraDrag");
}

ViewBridge::~ViewBridge() {
    for (auto [object, id] : handlers_) g_signal_handler_disconnect(object, id);
    webkit_user_content_manager_unregister_script_message_handler(content_, "pelkora");
    webkit_user_content_manager_unregister_script_message_handler(content_, "pelkoraDrag");
    g_object_unref(content_);
    g_object_unref(view_);
    g_object_unref(window_);
}

void ViewBridge::emit(std::string_view event, const ojson& payload) {
    const std::string script = view_event_script(event, payload);
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean ViewBridge::on_message(WebKitUserContentManager*, JSCValue* value,
                                WebKitScriptMessageReply* reply, gpointer self) {
    try {
        static_cast<ViewBridge*>(self)->handle_message(value, reply);
    } catch (const std::exception&) {
        // The reply was dropped while unwinding, which rejects the call.
    }
    return TRUE;
}

void ViewBridge::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
    // A message may carry the API key: no copy of it is freed unwiped.
    std::string text;
    const WipeOnExit wipe_text(text);
    gchar* raw =
        jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    if (raw) {
        text = raw;
        wipe(raw, text.size());
        g_free(raw);
    }
    auto parsed = parse_view_message(text);
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    auto out = std::make_unique<ScriptReply>(loop_, alive_, std::move(pending),
                                             parsed ? parsed->name : "");
    if (!parsed) {
        out->reject(parsed.error().message);
        return;
    }
    dispatch_(CommandCall{label_, std::move(parsed->name), std::move(parsed->args)},
              std::move(out));
}

gboolean ViewBridge::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
        static_cast<ViewBridge*>(self)->last_press_ =
            Press{event->button, event->x_root, event->y_root, event->time};
    }
    return FALSE;  // the page gets the press as usual
}

void ViewBridge::on_drag(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self) {
    static_cast<ViewBridge*>(self)->start_move();
}

void ViewBridge::start_move() {
    if (!last_press_) return;
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!window) return;
    // The message arrives after the press; if the button is up again by
    // now, a move would have nothing to end it.
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return;
    GdkModifierType mask{};
    gdk_window_get_device_position(window, pointer, nullptr, nullptr, &mask);
    if (!(mask & GDK_BUTTON1_MASK)) return;
    const Press press = *last_press_;
    last_press_.reset();
    gtk_window_begin_move_drag(window_, static_cast<gint>(press.button),
                               static_cast<gint>(press.x_root), static_cast<gint>(press.y_root),
                               press.time);
}

}  // namespace pelkora
