#include "platform/linux/gtk/gtk_window_shell.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <vector>

#include <gdk/gdkx.h>

#include "platform/linux/gtk/gtk_foreground.hpp"
#include "platform/linux/gtk/view_bridge.hpp"
#include "platform/linux/gtk/view_scheme.hpp"
#include "platform/linux/gtk/web_engine_loader.hpp"

namespace pelkora {

namespace {

constexpr const char* kWindowTitle = "Pelkora";
constexpr int kMaxWindowSide = 16384;

// Labels go into the page address, so they stay plain.
bool valid_label(std::string_view label) {
    if (label.empty() || label.size() > 64) return false;
    for (char c : label) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!plain) return false;
    }
    return true;
}

bool valid_side(double v) {
    return std::isfinite(v) && v >= 1 && v <= kMaxWindowSide;
}

Failure<Error> no_window(std::string_view label) {
    return fail("no window \"" + std::string(label) + "\"");
}

Rect scaled(const GdkRectangle& r, int scale) {
    return Rect{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

// Fixed at this size: equal minimum and maximum keep the user from resizing
// it, and unlike a non-resizable window the size does not follow the web
// view's natural height, which never shrinks back.
void fix_size(GtkWindow* window, int width, int height) {
    GdkGeometry hints{};
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    gtk_window_set_geometry_hints(
        window, nullptr, &hints,
        static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    gtk_window_set_default_size(window, width, height);
    gtk_window_resize(window, width, height);
}

Monitor monitor_from(GdkMonitor* monitor) {
    GdkRectangle geometry{};
    GdkRectangle workarea{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &workarea);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    return Monitor{scaled(geometry, scale), scaled(workarea, scale)};
}

// Only the page's own addresses may load, in any frame; nothing opens a
// new window.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (uri && view_asset_path(uri)) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        default:
            return FALSE;
    }
}

// The window is named as its page is: a screen reader names the window it
// enters by it, and the page's name says which mode answered.
void on_title_changed(WebKitWebView* web_view, GParamSpec*, gpointer window) {
    const char* title = webkit_web_view_get_title(web_view);
    gtk_window_set_title(GTK_WINDOW(window), title && *title ? title : kWindowTitle);
}

// Editing and copying stay available (pasting a key into a field); page
// navigation, reload and the inspector entries do not.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* l = items; l; l = l->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(l->data);
        switch (webkit_context_menu_item_get_stock_action(item)) {
            case WEBKIT_CONTEXT_MENU_ACTION_CUT:
            case WEBKIT_CONTEXT_MENU_ACTION_COPY:
            case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
            case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
            case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
            case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
                break;
            default:
                webkit_context_menu_remove(menu, item);
        }
    }
    g_list_free(items);
    return webkit_context_menu_get_n_items(menu) == 0;  // TRUE: no menu at all
}

}  // namespace

struct GtkWindowShell::View {
    GtkWindowShell* shell = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* web_view = nullptr;
    std::unique_ptr<ViewBridge> bridge;
    gulong destroy_handler = 0;
    int width = 0;  // logical, as last set
    int height = 0;
    // Logical, read when hidden: GTK forgets a spot the user dragged the
    // window to once it is unmapped.
    std::optional<GdkPoint> hidden_at;
    // Shown and brought forward: the focus it is given next is held (hold_focus).
    bool hold_next_focus = false;
    bool page_loaded = false;  // its current page, loaded or failed for good
    bool load_waits = false;   // until the page of the process it joins has loaded
};

GtkWindowShell::GtkWindowShell(EventLoop& loop, AssetLookup assets)
    : loop_(loop), assets_(std::move(assets)) {
    // The engine scales pages by the font resolution on its own; when that
    // changes, our share of the zoom changes with it.
    if (GdkScreen* screen = gdk_screen_get_default()) {
        resolution_handler_ = g_signal_connect(
            screen, "notify::resolution", G_CALLBACK(+[](GdkScreen*, GParamSpec*, gpointer self) {
                static_cast<GtkWindowShell*>(self)->apply_zoom();
            }),
            this);
    }
}

GtkWindowShell::~GtkWindowShell() {
    if (resolution_handler_)
        g_signal_handler_disconnect(gdk_screen_get_default(), resolution_handler_);
    resolution_handler_ = 0;
    if (idle_timer_) g_source_remove(idle_timer_);
    idle_timer_ = 0;
    if (restart_timer_) g_source_remove(restart_timer_);
    restart_timer_ = 0;
    if (load_timer_) g_source_remove(load_timer_);
    load_timer_ = 0;
    idle_release_ = std::chrono::milliseconds(0);
    std::vector<std::string> labels;
    for (const auto& [label, view] : views_) labels.push_back(label);
    for (const auto& label : labels) destroy(label);
    if (settings_) g_object_unref(settings_);
    if (context_) g_object_unref(context_);
}

// The engine comes with the first window: nothing before it waits for it.
Result<void> GtkWindowShell::start_engine() {
    if (context_) return {};
    if (auto loaded = load_web_engine(); !loaded) return loaded;
    // Ephemeral: the views keep nothing on disk.
    context_ = webkit_web_context_new_ephemeral();
    webkit_web_context_set_sandbox_enabled(context_, TRUE);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_view_scheme(context_, assets_);
    loaded_files_ = engine_files_();
    // Compositing off saves about a third of the memory of all processes and
    // the views keep their transparency without it.
    settings_ = WEBKIT_SETTINGS(g_object_new(WEBKIT_TYPE_SETTINGS,  //
                                             "hardware-acceleration-policy",
                                             WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,           //
                                             "enable-developer-extras", FALSE,                    //
                                             "enable-page-cache", FALSE,                          //
                                             "enable-webgl", FALSE,                               //
                                             "enable-webaudio", FALSE,                            //
                                             "enable-media", FALSE,                               //
                                             "enable-back-forward-navigation-gestures", FALSE,    //
                                             "javascript-can-open-windows-automatically", FALSE,  //
                                             nullptr));
    return {};
}

Result<void> GtkWindowShell::start_views() {
    if (given_up_) return fail(*given_up_);
    return start_engine();
}

void GtkWindowShell::give_up(const std::string& why) {
    if (given_up_) return;
    given_up_ = why;
    if (restart_timer_) g_source_remove(restart_timer_);
    restart_timer_ = 0;
    if (load_timer_) g_source_remove(load_timer_);
    load_timer_ = 0;
    std::cerr << "pelkora: " << why << "; they are not started again" << std::endl;
    if (views_lost_) views_lost_(why);
}

void GtkWindowShell::set_command_handler(CommandHandler handler) {
    handler_ = std::move(handler);
}

void GtkWindowShell::dispatch(CommandCall call, std::unique_ptr<CommandReply> reply) {
    // A copy: the handler may replace itself while it runs.
    const CommandHandler handler = handler_;
    if (!handler) {
        reply->reject("unknown command: " + call.name);
        return;
    }
    handler(std::move(call), std::move(reply));
}

GtkWindowShell::View* GtkWindowShell::find(std::string_view label) {
    const auto it = views_.find(label);
    return it == views_.end() ? nullptr : it->second.get();
}

GtkWindow* GtkWindowShell::gtk_window(std::string_view label) {
    View* view = find(label);
    return view ? GTK_WINDOW(view->window) : nullptr;
}

bool GtkWindowShell::exists(std::string_view label) {
    return find(label) != nullptr;
}

WebKitWebView* GtkWindowShell::new_web_view(WebKitUserContentManager* content,
                                            WebKitWebView* related) {
    GObject* object = related ? static_cast<GObject*>(g_object_new(
                                    WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                    settings_, "user-content-manager", content, nullptr))
                              : static_cast<GObject*>(g_object_new(
                                    WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings",
                                    settings_, "user-content-manager", content, nullptr));
    return WEBKIT_WEB_VIEW(object);
}

// WebKitGTK draws pages larger by the font resolution over 96 DPI itself
// (GTK's Xft DPI, which GNOME and Plasma raise with the text size): the
// zoom we set makes up the rest of the text size, or takes back what goes
// past it. A page zoom, not a larger root font: the pages are laid out in
// pixels, and grown as a whole, with the window grown alike, they keep
// their look.
double GtkWindowShell::page_zoom() const {
    GdkScreen* screen = gdk_screen_get_default();
    const double dpi = screen ? gdk_screen_get_resolution(screen) : -1;
    const double engine = std::isfinite(dpi) && dpi > 0 ? dpi / 96.0 : 1.0;
    return text_scale_ / engine;
}

void GtkWindowShell::apply_zoom() {
    const double zoom = page_zoom();
    for (const auto& [label, view] : views_)
        if (view->web_view) webkit_web_view_set_zoom_level(view->web_view, zoom);
}

void GtkWindowShell::set_text_scale(double factor) {
    text_scale_ = std::isfinite(factor) && factor > 0 ? factor : 1.0;
    apply_zoom();
}

// The window's page, in a new web view that joins `related`'s web process.
void GtkWindowShell::attach_page(View& view, WebKitWebView* related) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    view.web_view = new_web_view(content, related);
    webkit_web_view_set_zoom_level(view.web_view, page_zoom());
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view.web_view, &clear);
    GtkWidget* web_widget = GTK_WIDGET(view.web_view);
    gtk_container_add(GTK_CONTAINER(view.window), web_widget);
    gtk_widget_show(web_widget);
    g_signal_connect(view.web_view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view.web_view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    // A screen reader names the window by its title: the page's says which
    // mode answered.
    g_signal_connect(view.web_view, "notify::title", G_CALLBACK(on_title_changed), view.window);
    g_signal_connect(
        view.web_view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
            static_cast<GtkWindowShell*>(self)->on_pages_ended(reason);
        }),
        this);

    view.bridge = std::make_unique<ViewBridge>(
        loop_, view.label, GTK_WINDOW(view.window), view.web_view, content,
        [this](CommandCall call, std::unique_ptr<CommandReply> reply) {
            dispatch(std::move(call), std::move(reply));
        });
    g_object_unref(content);  // the web view and the bridge hold it

    // A failed load also finishes.
    view.page_loaded = false;
    g_signal_connect_swapped(view.web_view, "load-changed",
                             G_CALLBACK(+[](View* v, WebKitLoadEvent event) {
                                 if (event == WEBKIT_LOAD_FINISHED) {
                                     v->page_loaded = true;
                                     v->shell->on_page_loaded();
                                 }
                             }),
                             &view);
    watch_loading();
    // A page that joins a process still starting waits for that process's
    // first page: loaded at once, under load one page in twenty or so never
    // loaded, and the other's process went away unannounced.
    view.load_waits = false;
    for (const auto& [label, other] : views_)
        if (other->web_view == related && !other->page_loaded) view.load_waits = true;
    if (!view.load_waits)
        webkit_web_view_load_uri(view.web_view, view_page_address(view.label).c_str());
}

void GtkWindowShell::start_waiting_loads() {
    for (const auto& [label, view] : views_) {
        if (!view->load_waits) continue;
        view->load_waits = false;
        webkit_web_view_load_uri(view->web_view, view_page_address(view->label).c_str());
    }
}

Result<void> GtkWindowShell::create(const WindowSpec& spec) {
    if (!valid_label(spec.label)) return fail("invalid window label \"" + spec.label + "\"");
    if (exists(spec.label)) return fail("window \"" + spec.label + "\" already exists");
    if (!valid_side(spec.width) || !valid_side(spec.height)) return fail("invalid window size");
    if (auto engine = start_views(); !engine) return engine;

    auto view = std::make_unique<View>();
    view->shell = this;
    view->label = spec.label;
    view->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(view->window);
    gtk_window_set_title(window, kWindowTitle);
    gtk_window_set_decorated(window, FALSE);
    view->width = spec.width;
    view->height = spec.height;
    fix_size(window, spec.width, spec.height);
    GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(view->window));
    if (rgba) gtk_widget_set_visual(view->window, rgba);
    gtk_widget_set_app_paintable(view->window, TRUE);
    if (spec.popup) {
        gtk_window_set_keep_above(window, TRUE);
        gtk_window_set_skip_taskbar_hint(window, TRUE);
        gtk_window_set_skip_pager_hint(window, TRUE);
    } else {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }

    // Every view after the first joins an existing view's web process: one
    // process for all windows instead of one each.
    attach_page(*view, views_.empty() ? nullptr : views_.begin()->second->web_view);

    // Destroyed by other means (a window manager's close): forget it, so the
    // next request creates it again.
    view->destroy_handler =
        g_signal_connect(view->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                             auto* v = static_cast<View*>(data);
                             v->shell->forget(v);
                         }),
                         view.get());

    g_signal_connect(view->window, "focus-in-event",
                     G_CALLBACK(+[](GtkWidget* window, GdkEvent*, gpointer data) {
                         auto* v = static_cast<View*>(data);
                         if (v->hold_next_focus) {
                             v->hold_next_focus = false;
                             hold_focus(GTK_WINDOW(window));
                         }
                         return FALSE;
                     }),
                     view.get());

    gtk_widget_grab_focus(GTK_WIDGET(view->web_view));
    View* created = view.get();
    views_.emplace(spec.label, std::move(view));
    if (!spec.popup) return show(created->label);
    watch_idle();
    return {};
}

// Counts from the moment the last window left the screen.
void GtkWindowShell::watch_idle() {
    if (idle_timer_) g_source_remove(idle_timer_);
    idle_timer_ = 0;
    if (idle_release_.count() <= 0 || released_ || views_.empty()) return;
    for (const auto& [label, view] : views_)
        if (gtk_widget_get_visible(view->window)) return;
    idle_timer_ = g_timeout_add(
        static_cast<guint>(idle_release_.count()),
        +[](gpointer self) -> gboolean {
            auto* shell = static_cast<GtkWindowShell*>(self);
            shell->idle_timer_ = 0;
            shell->release_views();
            return G_SOURCE_REMOVE;
        },
        this);
}

void GtkWindowShell::set_idle_release(std::chrono::milliseconds after) {
    idle_release_ = after;
    watch_idle();
}

bool GtkWindowShell::engine_changed() {
    return !loaded_files_.empty() && engine_files_() != loaded_files_;
}

void GtkWindowShell::release_views() {
    if (released_ || views_.empty()) return;
    if (engine_changed()) {
        // The process running now still matches the library loaded here.
        if (!change_said_)
            std::cerr << "pelkora: WebKitGTK has changed on disk since it was loaded (an "
                         "upgrade); the pages are kept rather than started anew from it: "
                         "restart Pelkora to use the new version"
                      << std::endl;
        change_said_ = true;
        return;
    }
    released_ = true;
    // The views share one process: ending it through one ends every page.
    // Ended by us, no page is reloaded (on_web_process_terminated).
    webkit_web_view_terminate_web_process(views_.begin()->second->web_view);
}

void GtkWindowShell::wake_views() {
    if (given_up_) return;
    if (!released_) {
        watch_idle();  // a press is use: the idle time starts again
        return;
    }
    released_ = false;
    load_rounds_ = 0;
    new_pages();
    // The press may show nothing (an answer pasted in place): the idle time
    // runs from here, and a show stops it.
    watch_idle();
}

// New web views: reloaded, each page would start a process of its own. The
// first starts one and the others join it, as at creation.
void GtkWindowShell::new_pages() {
    if (restart_timer_) g_source_remove(restart_timer_);
    restart_timer_ = 0;
    for (const auto& [label, view] : views_) view->page_loaded = false;
    WebKitWebView* first = nullptr;
    for (const auto& [label, view] : views_) {
        const bool focused = gtk_widget_has_focus(GTK_WIDGET(view->web_view));
        view->bridge.reset();
        gtk_widget_destroy(GTK_WIDGET(view->web_view));
        attach_page(*view, first);
        if (focused) gtk_widget_grab_focus(GTK_WIDGET(view->web_view));
        if (!first) first = view->web_view;
    }
}

// A page that never finishes loading would leave an empty window for good,
// and a web process that hangs says nothing. Past the limit the process is
// ended and the pages are made again, with twice the time each round, a few
// rounds at most.
void GtkWindowShell::watch_loading() {
    if (load_timer_ || load_limit_.count() <= 0) return;
    const auto limit = load_limit_ * (1 << std::min(load_rounds_, 4));
    load_timer_ = g_timeout_add(
        static_cast<guint>(limit.count()),
        +[](gpointer self) -> gboolean {
            auto* shell = static_cast<GtkWindowShell*>(self);
            shell->load_timer_ = 0;
            shell->on_load_overdue();
            return G_SOURCE_REMOVE;
        },
        this);
}

bool GtkWindowShell::pages_loaded() const {
    for (const auto& [label, view] : views_)
        if (!view->page_loaded) return false;
    return true;
}

void GtkWindowShell::on_page_loaded() {
    start_waiting_loads();
    if (!pages_loaded()) return;
    if (load_timer_) g_source_remove(load_timer_);
    load_timer_ = 0;
    load_rounds_ = 0;
}

void GtkWindowShell::on_load_overdue() {
    if (pages_loaded() || released_ || given_up_) return;
    if (++load_rounds_ > kLoadRounds) {
        give_up("the pages do not load");
        return;
    }
    std::cerr << "pelkora: the pages did not load in time; they load again" << std::endl;
    // Ended by us: no word of it comes back (on_pages_ended).
    webkit_web_view_terminate_web_process(views_.begin()->second->web_view);
    new_pages();
}

// A web process that crashed, or was killed, took every page with it: they
// come back in a new one. Not by reloading: a page that crashed before its
// first load had committed has nothing to reload, and its window would stay
// empty for good. Each page tells this; the pages are made once, after the
// signals, and a process that keeps dying is started again no faster than
// every few seconds.
void GtkWindowShell::on_pages_ended(WebKitWebProcessTerminationReason reason) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || restart_timer_ || given_up_) return;
    if (engine_changed()) {
        give_up("the pages' web process ended after WebKitGTK changed on disk (an upgrade)");
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Counted as the load limit is: one that always dies is not started
    // every few seconds for ever.
    crash_rounds_ = last_restart_ && now - *last_restart_ < kCrashWindow ? crash_rounds_ + 1 : 1;
    if (crash_rounds_ > kCrashRounds) {
        give_up("the pages' web process keeps crashing");
        return;
    }
    std::cerr << "pelkora: the pages' web process "
              << (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "went over its memory limit"
                                                                     : "crashed")
              << "; the pages load again" << std::endl;
    const bool again = last_restart_ && now - *last_restart_ < kRestartSpacing;
    last_restart_ = now;
    restart_timer_ = g_timeout_add(
        again ? static_cast<guint>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(kRestartSpacing).count())
              : 0,
        +[](gpointer self) -> gboolean {
            auto* shell = static_cast<GtkWindowShell*>(self);
            shell->restart_timer_ = 0;
            // Let go in the meantime: the next wake makes the pages.
            if (!shell->released_) shell->new_pages();
            return G_SOURCE_REMOVE;
        },
        this);
}

void GtkWindowShell::forget(View* view) {
    const auto it = views_.find(view->label);
    if (it == views_.end() || it->second.get() != view) return;
    views_.erase(it);       // the bridge lets go of the dying widgets
    start_waiting_loads();  // it may have been the page they waited for
    watch_idle();
}

void GtkWindowShell::destroy(std::string_view label) {
    const auto it = views_.find(label);
    if (it == views_.end()) return;
    std::unique_ptr<View> view = std::move(it->second);
    views_.erase(it);
    g_signal_handler_disconnect(view->window, view->destroy_handler);
    view->bridge.reset();
    gtk_widget_destroy(view->window);
    start_waiting_loads();
    watch_idle();
}

Result<void> GtkWindowShell::show(std::string_view label) {
    View* view = find(label);
    if (!view) return no_window(label);
    wake_views();
    if (idle_timer_) g_source_remove(idle_timer_);
    idle_timer_ = 0;
    GtkWindow* window = GTK_WINDOW(view->window);
    if (view->hidden_at && !gtk_widget_get_visible(view->window))
        gtk_window_move(window, view->hidden_at->x, view->hidden_at->y);
    view->hidden_at.reset();
    gtk_widget_show(view->window);
    // Centred on its first showing only: GTK would centre it again at every
    // map after an unmap.
    gtk_window_set_position(window, GTK_WIN_POS_NONE);
    gtk_window_deiconify(window);
    GdkWindow* gdk_window = gtk_widget_get_window(view->window);
    const guint32 now = gdk_window && GDK_IS_X11_WINDOW(gdk_window)
                            ? gdk_x11_get_server_time(gdk_window)
                            : static_cast<guint32>(GDK_CURRENT_TIME);
    gtk_window_present_with_time(window, now);
    gtk_widget_grab_focus(GTK_WIDGET(view->web_view));
    return {};
}

Result<void> GtkWindowShell::hide(std::string_view label) {
    View* view = find(label);
    if (!view) return no_window(label);
    if (gtk_widget_get_mapped(view->window)) {
        GdkPoint at{};
        gtk_window_get_position(GTK_WINDOW(view->window), &at.x, &at.y);
        view->hidden_at = at;
    }
    gtk_widget_hide(view->window);
    watch_idle();
    return {};
}

Result<bool> GtkWindowShell::is_visible(std::string_view label) {
    View* view = find(label);
    if (!view) return no_window(label);
    return static_cast<bool>(gtk_widget_get_visible(view->window));
}

Result<bool> GtkWindowShell::has_focus(std::string_view label) {
    View* view = find(label);
    if (!view) return no_window(label);
    return gtk_widget_get_visible(view->window) && gtk_window_is_active(GTK_WINDOW(view->window));
}

Result<void> GtkWindowShell::set_always_on_top(std::string_view label, bool on_top) {
    View* view = find(label);
    if (!view) return no_window(label);
    gtk_window_set_keep_above(GTK_WINDOW(view->window), on_top);
    return {};
}

Result<void> GtkWindowShell::force_foreground(std::string_view label) {
    View* view = find(label);
    if (!view) return no_window(label);
    bring_to_foreground(GTK_WINDOW(view->window));
    gtk_widget_grab_focus(GTK_WIDGET(view->web_view));
    view->hold_next_focus = true;
    return {};
}

std::optional<double> GtkWindowShell::scale_factor(std::string_view label) {
    View* view = find(label);
    if (!view) return std::nullopt;
    return static_cast<double>(gtk_widget_get_scale_factor(view->window));
}

std::optional<Point> GtkWindowShell::outer_position(std::string_view label) {
    View* view = find(label);
    if (!view) return std::nullopt;
    const int scale = gtk_widget_get_scale_factor(view->window);
    int x = 0;
    int y = 0;
    gtk_window_get_position(GTK_WINDOW(view->window), &x, &y);
    return Point{x * scale, y * scale};
}

// The window has no frame, so its outer and inner sizes are the size it was
// given; reading that rather than the server's geometry keeps a size just
// set visible before the window manager has applied it.
std::optional<Size> GtkWindowShell::outer_size(std::string_view label) {
    return inner_size(label);
}

std::optional<Size> GtkWindowShell::inner_size(std::string_view label) {
    View* view = find(label);
    if (!view) return std::nullopt;
    const int scale = gtk_widget_get_scale_factor(view->window);
    return Size{view->width * scale, view->height * scale};
}

Result<void> GtkWindowShell::set_inner_size(std::string_view label, double width, double height) {
    View* view = find(label);
    if (!view) return no_window(label);
    if (!valid_side(width) || !valid_side(height)) return fail("invalid window size");
    view->width = static_cast<int>(std::lround(width));
    view->height = static_cast<int>(std::lround(height));
    fix_size(GTK_WINDOW(view->window), view->width, view->height);
    return {};
}

Result<void> GtkWindowShell::move(std::string_view label, Point outer_top_left) {
    View* view = find(label);
    if (!view) return no_window(label);
    view->hidden_at.reset();  // a placement asked for wins over the remembered one
    // GTK places windows in logical pixels.
    const double scale = gtk_widget_get_scale_factor(view->window);
    gtk_window_move(GTK_WINDOW(view->window),
                    static_cast<int>(std::floor(outer_top_left.x / scale)),
                    static_cast<int>(std::floor(outer_top_left.y / scale)));
    return {};
}

std::vector<Monitor> GtkWindowShell::monitors() {
    std::vector<Monitor> result;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return result;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i))
            result.push_back(monitor_from(monitor));
    }
    return result;
}

std::optional<Monitor> GtkWindowShell::monitor_of(std::string_view label) {
    View* view = find(label);
    if (!view) return std::nullopt;
    GdkDisplay* display = gtk_widget_get_display(view->window);
    GdkWindow* gdk_window = gtk_widget_get_window(view->window);
    GdkMonitor* monitor = nullptr;
    if (gdk_window && gtk_widget_get_mapped(view->window)) {
        monitor = gdk_display_get_monitor_at_window(display, gdk_window);
    } else {
        // Not on screen: the monitor it will open on.
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        gtk_window_get_position(GTK_WINDOW(view->window), &x, &y);
        gtk_window_get_size(GTK_WINDOW(view->window), &width, &height);
        monitor = gdk_display_get_monitor_at_point(display, x + width / 2, y + height / 2);
    }
    if (!monitor) return std::nullopt;
    return monitor_from(monitor);
}

std::optional<PointerPosition> GtkWindowShell::pointer_position() {
    if (!pointer_readable_) return std::nullopt;
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return std::nullopt;
    GdkScreen* screen = nullptr;
    double x = 0;
    double y = 0;
    gdk_device_get_position_double(pointer, &screen, &x, &y);
    if (!screen) return std::nullopt;
    const double scale = gdk_window_get_scale_factor(gdk_screen_get_root_window(screen));
    return PointerPosition{x * scale, y * scale};
}

void GtkWindowShell::emit(std::string_view label, std::string_view event,
                          const nlohmann::ordered_json& payload) {
    if (View* view = find(label)) view->bridge->emit(event, payload);
}

}  // namespace pelkora
