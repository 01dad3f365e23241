#pragma once
// One page inside one window, as the window shell sees it. The real one is a
// WebView2 controller; tests use a fake, since the runtime does not run
// everywhere the windows do.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelkora {

class WebView {
public:
    virtual ~WebView() = default;
    // The page's area in the window's client coordinates, physical pixels.
    virtual void set_bounds(const RECT& bounds) = 0;
    virtual void focus() = 0;
    // Hands a JSON text to the page; dropped while no page is loaded.
    virtual void post_json(const std::string& json) = 0;
    // Physical pixels per CSS pixel as the page is drawn: the monitor's
    // scale times the system's text size. Nothing until the page is there.
    virtual std::optional<double> rasterization_scale() const = 0;
    // Called on the window's thread whenever that scale is known or changes.
    virtual void on_scale_change(std::function<void()> changed) = 0;
    // The window moved: what the page pops up (a list's menu) follows it.
    virtual void window_moved() = 0;
    // Whether the page has loaded; until then a popup shows nothing.
    virtual bool page_loaded() const = 0;
    // Called on the window's thread each time the page has loaded.
    virtual void on_page_loaded(std::function<void()> loaded) = 0;
    // The window went out of sight, or came back: a hidden page gives up
    // what memory it can and sleeps until it is shown again.
    virtual void set_hidden(bool hidden) = 0;
    // Called on the window's thread with the page's title each time it
    // changes: the window's name, which a screen reader reads, follows it.
    virtual void on_title_change(std::function<void(const std::wstring& title)> changed) = 0;
};

// Page text arriving from the view, on the window's thread.
using WebMessageHandler = std::function<void(const std::string& text)>;

// Creates the view of `window` loading `url`. The handler lives as long as
// the view.
using WebViewFactory = std::function<std::unique_ptr<WebView>(HWND window, const std::string& url,
                                                              WebMessageHandler on_message)>;

}  // namespace pelkora
