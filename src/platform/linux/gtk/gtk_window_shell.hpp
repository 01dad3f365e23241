#pragma once
// The view windows on GTK 3 and WebKitGTK: undecorated, transparent
// toplevels, each holding one web view of the embedded page.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/assets.hpp"
#include "platform/event_loop.hpp"
#include "platform/linux/gtk/web_engine_files.hpp"
#include "platform/window_shell.hpp"

namespace pelkora {

class ViewBridge;

class GtkWindowShell final : public WindowShell {
public:
    // GTK must be initialised. `assets` serves the page (the program passes
    // find_embedded_asset). `loop` runs on this thread and outlives the shell
    // and every CommandReply it hands out.
    GtkWindowShell(EventLoop& loop, AssetLookup assets);
    ~GtkWindowShell() override;
    GtkWindowShell(const GtkWindowShell&) = delete;
    GtkWindowShell& operator=(const GtkWindowShell&) = delete;

    void set_command_handler(CommandHandler handler) override;
    Result<void> start_views() override;
    void set_views_lost_handler(std::function<void(const std::string& why)> handler) override {
        views_lost_ = std::move(handler);
    }

    bool exists(std::string_view label) override;
    Result<void> create(const WindowSpec& spec) override;
    void destroy(std::string_view label) override;

    Result<void> show(std::string_view label) override;
    Result<void> hide(std::string_view label) override;
    Result<bool> is_visible(std::string_view label) override;
    Result<bool> has_focus(std::string_view label) override;
    Result<void> set_always_on_top(std::string_view label, bool on_top) override;
    Result<void> force_foreground(std::string_view label) override;

    std::optional<double> scale_factor(std::string_view label) override;
    std::optional<Point> outer_position(std::string_view label) override;
    std::optional<Size> outer_size(std::string_view label) override;
    std::optional<Size> inner_size(std::string_view label) override;
    Result<void> set_inner_size(std::string_view label, double width, double height) override;
    Result<void> move(std::string_view label, Point outer_top_left) override;

    std::vector<Monitor> monitors() override;
    std::optional<Monitor> monitor_of(std::string_view label) override;
    std::optional<PointerPosition> pointer_position() override;
    // On a Wayland desktop our windows live in XWayland, which sees the
    // pointer only while it is over one of its own windows: its position
    // is stale, so it is not read at all.
    void set_pointer_readable(bool readable) { pointer_readable_ = readable; }

    void emit(std::string_view label, std::string_view event,
              const nlohmann::ordered_json& payload) override;
    void wake_views() override;
    void set_text_scale(double factor) override;
    double text_scale() override { return text_scale_; }

    // Once no window has been on screen for `after`, the web process ends
    // and the pages with it; wake_views() or a show starts them again, a new
    // page each (the result page asks for its run again). Zero: never.
    static constexpr std::chrono::minutes kIdleRelease{10};
    void set_idle_release(std::chrono::milliseconds after);
    // A page that has not loaded after `limit` (twice that the next round,
    // and so on) is given a new web process; zero: never.
    static constexpr std::chrono::seconds kLoadLimit{20};
    void set_load_limit(std::chrono::milliseconds limit) { load_limit_ = limit; }
    // Ends the web process now, as the idle time does; not once the engine's
    // files have changed on disk since it was loaded (an upgrade): a new web
    // process would then not match the library this process keeps.
    void release_views();
    // Where the engine's files are looked up, for tests; before the first
    // window.
    void set_engine_files_probe(EngineFilesProbe probe) { engine_files_ = std::move(probe); }
    bool views_released() const { return released_; }

    // The window's GTK object, for tests and X11 lookups; null if absent.
    GtkWindow* gtk_window(std::string_view label);

private:
    struct View;

    View* find(std::string_view label);
    Result<void> start_engine();
    void dispatch(CommandCall call, std::unique_ptr<CommandReply> reply);
    WebKitWebView* new_web_view(WebKitUserContentManager* content, WebKitWebView* related);
    void attach_page(View& view, WebKitWebView* related);
    void forget(View* view);
    void watch_idle();
    void new_pages();
    void on_pages_ended(WebKitWebProcessTerminationReason reason);
    void watch_loading();
    bool pages_loaded() const;
    void on_page_loaded();
    void start_waiting_loads();
    void on_load_overdue();
    void give_up(const std::string& why);
    bool engine_changed();
    double page_zoom() const;
    void apply_zoom();

    EventLoop& loop_;
    AssetLookup assets_;
    WebKitWebContext* context_ = nullptr;
    WebKitSettings* settings_ = nullptr;
    CommandHandler handler_;
    std::map<std::string, std::unique_ptr<View>, std::less<>> views_;
    bool pointer_readable_ = true;
    std::chrono::milliseconds idle_release_{kIdleRelease};
    guint idle_timer_ = 0;
    bool released_ = false;
    static constexpr std::chrono::seconds kRestartSpacing{3};
    guint restart_timer_ = 0;
    std::chrono::milliseconds load_limit_{kLoadLimit};
    static constexpr int kLoadRounds = 3;
    int load_rounds_ = 0;
    guint load_timer_ = 0;
    std::optional<std::chrono::steady_clock::time_point> last_restart_;
    // A process that dies again within the window of the one before counts
    // another round; past the last one the pages are not started again.
    static constexpr std::chrono::seconds kCrashWindow{30};
    static constexpr int kCrashRounds = 4;
    int crash_rounds_ = 0;
    std::optional<std::string> given_up_;  // why, once the pages are not made again
    std::function<void(const std::string&)> views_lost_;
    EngineFilesProbe engine_files_ = engine_files_on_disk;
    std::vector<FileIdentity> loaded_files_;  // as they were when the engine loaded
    bool change_said_ = false;
    double text_scale_ = 1.0;
    gulong resolution_handler_ = 0;
};

}  // namespace pelkora
