#pragma once
// The view windows on Win32: undecorated, transparent popups, each holding one
// web view of the embedded page. The web view itself comes from a factory, so
// the window side runs without the WebView2 runtime.

#include <windows.h>

#include <map>
#include <memory>
#include <string>

#include "platform/event_loop.hpp"
#include "platform/window_shell.hpp"
#include "platform/windows/webview2/web_view.hpp"

namespace pelkora {

class WebView2Shell final : public WindowShell {
public:
    // `loop` runs on this thread and outlives the shell and every
    // CommandReply it hands out. The process should be per-monitor DPI aware,
    // so that every coordinate here is in physical pixels.
    WebView2Shell(EventLoop& loop, WebViewFactory views);
    ~WebView2Shell() override;
    WebView2Shell(const WebView2Shell&) = delete;
    WebView2Shell& operator=(const WebView2Shell&) = delete;

    void set_command_handler(CommandHandler handler) override;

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

    void emit(std::string_view label, std::string_view event,
              const nlohmann::ordered_json& payload) override;

    // The window's handle, for tests and focus calls; null if absent.
    HWND window_handle(std::string_view label);
    void set_hidden_from_capture(bool hidden) override;

private:
    struct View;

    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(View& view, UINT message, WPARAM wparam, LPARAM lparam);
    View* find(std::string_view label);
    void on_page_message(View& view, const std::string& text);
    void dispatch(CommandCall call, std::unique_ptr<CommandReply> reply);
    static double scale_of(const View& view);
    static bool ready_to_show(const View& view);
    void resize_to_logical(View& view, const RECT* suggested);
    void forget(HWND window);

    EventLoop& loop_;
    WebViewFactory views_factory_;
    CommandHandler handler_;
    std::map<std::string, std::unique_ptr<View>, std::less<>> views_;
    bool hidden_from_capture_ = false;
    // Work posted to the loop runs only while the shell exists.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace pelkora
