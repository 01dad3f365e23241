#include "platform/windows/webview2/webview2_shell.hpp"

#include <dwmapi.h>
#include <shellscalingapi.h>

#include <atomic>
#include <cmath>
#include <exception>
#include <utility>

#include "platform/windows/input/foreground.hpp"
#include "platform/windows/screen/capture_affinity.hpp"
#include "platform/windows/webview2/view_origin.hpp"
#include "platform/windows/webview2/window_metrics.hpp"
#include "platform/windows/wide.hpp"
#include "values/view_message.hpp"

namespace pelkora {

namespace {

using ojson = nlohmann::ordered_json;

constexpr wchar_t kWindowClass[] = L"PelkoraView";
constexpr const char* kWindowTitle = "Pelkora";
constexpr int kMaxWindowSide = 16384;

bool valid_side(double v) {
    return std::isfinite(v) && v >= 1 && v <= kMaxWindowSide;
}

Failure<Error> no_window(std::string_view label) {
    return fail("no window \"" + std::string(label) + "\"");
}

Rect rect_of(const RECT& r) {
    return Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

std::optional<Monitor> monitor_from(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
    return Monitor{rect_of(info.rcMonitor), rect_of(info.rcWork)};
}

// Lets the page's transparent pixels show what is behind the window, and
// leaves the corners and shadow to the page's card. dwmapi is looked up at
// run time: the program links nothing beyond the system's core libraries.
void make_transparent(HWND window) {
    HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
    if (!dwm) return;
    using BlurBehind = HRESULT(WINAPI*)(HWND, const DWM_BLURBEHIND*);
    using SetAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    auto blur = reinterpret_cast<BlurBehind>(
        reinterpret_cast<void*>(GetProcAddress(dwm, "DwmEnableBlurBehindWindow")));
    auto set = reinterpret_cast<SetAttribute>(
        reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")));
    if (blur) {
        // An empty blur region: alpha is honoured, nothing is blurred.
        HRGN empty = CreateRectRgn(0, 0, -1, -1);
        DWM_BLURBEHIND behind{};
        behind.dwFlags = DWM_BB_ENABLE | DWM_BB_BLURREGION;
        behind.fEnable = TRUE;
        behind.hRgnBlur = empty;
        blur(window, &behind);
        if (empty) DeleteObject(empty);
    }
    if (set) {
        const DWORD no_rounding = 1;  // DWMWCP_DONOTROUND, Windows 11
        set(window, 33 /* DWMWA_WINDOW_CORNER_PREFERENCE */, &no_rounding, sizeof(no_rounding));
        const DWORD no_frame_rendering = DWMNCRP_DISABLED;
        set(window, DWMWA_NCRENDERING_POLICY, &no_frame_rendering, sizeof(no_frame_rendering));
    }
    FreeLibrary(dwm);
}

// Lets the user drag the window by the page's header, as a title bar would.
void start_window_move(HWND window) {
    // The message arrives after the press; if the button is up again by now,
    // a move would have nothing to end it.
    const int button = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    if (!(GetAsyncKeyState(button) & 0x8000)) return;
    POINT at{};
    GetCursorPos(&at);
    // The page's child window holds the mouse; the move loop needs it back.
    ReleaseCapture();
    PostMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
}

unsigned dpi_of(HWND window) {
    const UINT dpi = GetDpiForWindow(window);
    return dpi ? dpi : kBaseDpi;
}

// Settles one page call by posting {"id","ok",...} back to the page that
// asked, on the loop's thread, while that page still exists.
class PostedReply final : public CommandReply {
public:
    PostedReply(EventLoop& loop, std::weak_ptr<WebView> page, std::int64_t id, std::string command)
        : loop_(loop), page_(std::move(page)), id_(id), command_(std::move(command)) {}

    ~PostedReply() override {
        if (!settled_.exchange(true))
            send(view_reject_json(id_, "command " + command_ + " ended without an answer"));
    }

    void resolve(const ojson& value) override {
        if (settled_.exchange(true)) return;
        send(view_resolve_json(id_, value));
    }

    void reject(const std::string& text) override {
        if (settled_.exchange(true)) return;
        send(view_reject_json(id_, text));
    }

private:
    void send(std::string json) {
        loop_.post([page = std::move(page_), json = std::move(json)] {
            if (auto view = page.lock()) view->post_json(json);
        });
    }

    EventLoop& loop_;
    std::weak_ptr<WebView> page_;
    std::int64_t id_;
    std::string command_;
    std::atomic<bool> settled_{false};
};

}  // namespace

struct WebView2Shell::View {
    WebView2Shell* shell = nullptr;
    std::string label;
    HWND window = nullptr;
    // Shared with pending replies, which hold it weakly.
    std::shared_ptr<WebView> web;
    double width = 0;  // logical, as last set
    double height = 0;
    bool on_top = false;  // as last asked: the foreground sequence leaves the top layer
    bool moving = false;  // sized for the monitor it is being moved onto
    bool popup = false;
    bool show_when_loaded = false;  // asked to show before its page was there
};

// A popup shows once its page is there: empty, it would take the clicks
// and the focus and show nothing.
bool WebView2Shell::ready_to_show(const View& view) {
    return !view.popup || !view.web || view.web->page_loaded();
}

WebView2Shell::WebView2Shell(EventLoop& loop, WebViewFactory views)
    : loop_(loop), views_factory_(std::move(views)) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &WebView2Shell::window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    window_class.lpszClassName = kWindowClass;
    // No background brush: what the page leaves transparent stays so.
    RegisterClassExW(&window_class);  // fails harmlessly when a second shell registers it again
}

WebView2Shell::~WebView2Shell() {
    std::vector<std::string> labels;
    for (const auto& [label, view] : views_) labels.push_back(label);
    for (const auto& label : labels) destroy(label);
}

void WebView2Shell::set_command_handler(CommandHandler handler) {
    handler_ = std::move(handler);
}

void WebView2Shell::dispatch(CommandCall call, std::unique_ptr<CommandReply> reply) {
    // A copy: the handler may replace itself while it runs.
    const CommandHandler handler = handler_;
    if (!handler) {
        reply->reject("unknown command: " + call.name);
        return;
    }
    handler(std::move(call), std::move(reply));
}

WebView2Shell::View* WebView2Shell::find(std::string_view label) {
    const auto it = views_.find(label);
    return it == views_.end() ? nullptr : it->second.get();
}

HWND WebView2Shell::window_handle(std::string_view label) {
    View* view = find(label);
    return view ? view->window : nullptr;
}

void WebView2Shell::set_hidden_from_capture(bool hidden) {
    hidden_from_capture_ = hidden;
    for (const auto& [label, view] : views_)
        if (view->window) (void)set_capture_hidden(view->window, hidden);
}

bool WebView2Shell::exists(std::string_view label) {
    return find(label) != nullptr;
}

Result<void> WebView2Shell::create(const WindowSpec& spec) {
    if (!valid_view_label(spec.label)) return fail("invalid window label \"" + spec.label + "\"");
    if (exists(spec.label)) return fail("window \"" + spec.label + "\" already exists");
    if (!valid_side(spec.width) || !valid_side(spec.height)) return fail("invalid window size");

    auto view = std::make_unique<View>();
    view->shell = this;
    view->label = spec.label;
    view->width = spec.width;
    view->height = spec.height;
    view->on_top = spec.popup;
    view->popup = spec.popup;
    // Popups stay off the taskbar and above other windows; the others get a
    // taskbar button like any program window.
    const DWORD ex_style = spec.popup ? WS_EX_TOOLWINDOW | WS_EX_TOPMOST : WS_EX_APPWINDOW;
    const unsigned system_dpi = GetDpiForSystem();
    const std::wstring title = win::widen(kWindowTitle);
    HWND window = CreateWindowExW(ex_style, kWindowClass, title.c_str(), WS_POPUP | WS_CLIPCHILDREN,
                                  0, 0, physical_length(spec.width, system_dpi),
                                  physical_length(spec.height, system_dpi), nullptr, nullptr,
                                  GetModuleHandleW(nullptr), view.get());
    if (!window)
        return fail("cannot create window \"" + spec.label + "\": error " +
                    std::to_string(GetLastError()));
    make_transparent(window);
    if (hidden_from_capture_) (void)set_capture_hidden(window, true);
    // The window's own monitor may scale differently from the system.
    resize_to_logical(*view, nullptr);
    if (!spec.popup) {
        RECT bounds{};
        GetWindowRect(window, &bounds);
        if (const auto primary =
                monitor_from(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY))) {
            const Point at = centred_in(
                primary->work_area, Size{bounds.right - bounds.left, bounds.bottom - bounds.top});
            SetWindowPos(window, nullptr, at.x, at.y, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }

    View* created = view.get();
    views_.emplace(spec.label, std::move(view));
    created->web = views_factory_(
        window, view_page_url(spec.label),
        [this, created](const std::string& text) { on_page_message(*created, text); });
    if (created->web) {
        created->web->on_scale_change([this, window] {
            for (auto& [label, view] : views_) {
                if (view->window == window) resize_to_logical(*view, nullptr);
            }
        });
        created->web->on_title_change([window](const std::wstring& title) {
            SetWindowTextW(window,
                           title.empty() ? win::widen(kWindowTitle).c_str() : title.c_str());
        });
        // Created hidden: its page sleeps once it has loaded.
        if (spec.popup) created->web->set_hidden(true);
        created->web->on_page_loaded([this, window] {
            for (auto& [label, view] : views_) {
                if (view->window != window || !view->show_when_loaded) continue;
                view->show_when_loaded = false;
                (void)show(label);
                (void)force_foreground(label);
                return;
            }
        });
        resize_to_logical(*created, nullptr);
        RECT client{};
        GetClientRect(window, &client);
        created->web->set_bounds(client);
    }
    if (!spec.popup) return show(spec.label);
    return {};
}

// The page's own scale once it is drawn (text size included), else the
// monitor's.
double WebView2Shell::scale_of(const View& view) {
    if (view.web) {
        if (const auto scale = view.web->rasterization_scale(); scale && usable_scale(*scale))
            return *scale;
    }
    return scale_of_dpi(dpi_of(view.window));
}

void WebView2Shell::resize_to_logical(View& view, const RECT* suggested) {
    const double scale = scale_of(view);
    const int width = physical_length_at(view.width, scale);
    const int height = physical_length_at(view.height, scale);
    if (suggested) {
        SetWindowPos(view.window, nullptr, suggested->left, suggested->top, width, height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        SetWindowPos(view.window, nullptr, 0, 0, width, height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

LRESULT CALLBACK WebView2Shell::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* created =
            static_cast<View*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
        created->window = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
    }
    auto* view = reinterpret_cast<View*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages before WM_NCCREATE, and those of a window already forgotten.
    if (!view || view->window != hwnd) return DefWindowProcW(hwnd, message, wparam, lparam);
    try {
        return view->shell->handle(*view, message, wparam, lparam);
    } catch (const std::exception&) {
        // Nothing may unwind into the system's code.
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

LRESULT WebView2Shell::handle(View& view, UINT message, WPARAM wparam, LPARAM lparam) {
    HWND window = view.window;
    switch (message) {
        case WM_SIZE:
            if (view.web) {
                RECT client{};
                GetClientRect(window, &client);
                view.web->set_bounds(client);
            }
            return 0;
        case WM_MOVE:
            // Menus the page opens (the settings' model list) open where the window is.
            if (view.web) view.web->window_moved();
            return 0;
        case WM_CLOSE:
            // Alt+F4 on a popup hides it, as its own close button does: made
            // again, it would show an empty page until its page loads.
            if (view.popup) {
                ShowWindow(window, SW_HIDE);
                return 0;
            }
            return DefWindowProcW(window, message, wparam, lparam);
        case WM_SHOWWINDOW:
            // Every way a window is shown or hidden passes here, before it changes.
            if (view.web) view.web->set_hidden(wparam == FALSE);
            return DefWindowProcW(window, message, wparam, lparam);
        case WM_SETFOCUS:
            // The keyboard belongs to the page, which lives in a child window.
            if (view.web) view.web->focus();
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_DPICHANGED:
            // Moved onto a monitor with another scale: same logical size.
            // A move of ours has sized and placed it for that monitor already.
            if (!view.moving) resize_to_logical(view, reinterpret_cast<const RECT*>(lparam));
            return 0;
        case WM_NCDESTROY: {
            // Destroyed by other means (Alt+F4): forget it, so the next
            // request creates it again.
            const LRESULT result = DefWindowProcW(window, message, wparam, lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            forget(window);  // may free `view`
            return result;
        }
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

void WebView2Shell::forget(HWND window) {
    for (auto it = views_.begin(); it != views_.end(); ++it) {
        if (it->second->window == window) {
            views_.erase(it);
            return;
        }
    }
}

void WebView2Shell::destroy(std::string_view label) {
    const auto it = views_.find(label);
    if (it == views_.end()) return;
    std::unique_ptr<View> view = std::move(it->second);
    views_.erase(it);
    view->web.reset();  // the page goes before its window
    DestroyWindow(view->window);
}

void WebView2Shell::on_page_message(View& view, const std::string& text) {
    if (text == kViewDragMessage) {
        start_window_move(view.window);
        return;
    }
    const auto id = view_message_id(text);
    // Without a number the page could not match an answer to its call.
    if (!id) return;
    auto parsed = parse_view_message(text);
    auto reply = std::make_unique<PostedReply>(loop_, view.web, *id, parsed ? parsed->name : "");
    if (!parsed) {
        reply->reject(parsed.error().message);
        return;
    }
    // Handled on a later turn of the loop, outside the web view's own message
    // event: a command may close this very window, and a web view is not to be
    // closed from inside its own event.
    auto call = std::make_shared<CommandCall>(
        CommandCall{view.label, std::move(parsed->name), std::move(parsed->args)});
    auto pending = std::make_shared<std::unique_ptr<CommandReply>>(std::move(reply));
    loop_.post([this, alive = std::weak_ptr<int>(alive_), call, pending] {
        // Without the shell, the dropped reply rejects the call.
        if (!alive.expired()) dispatch(std::move(*call), std::move(*pending));
    });
}

Result<void> WebView2Shell::show(std::string_view label) {
    View* view = find(label);
    if (!view) return no_window(label);
    if (!ready_to_show(*view)) {
        view->show_when_loaded = true;
        return {};
    }
    ShowWindow(view->window, IsIconic(view->window) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(view->window);
    SetFocus(view->window);
    return {};
}

Result<void> WebView2Shell::hide(std::string_view label) {
    View* view = find(label);
    if (!view) return no_window(label);
    view->show_when_loaded = false;
    ShowWindow(view->window, SW_HIDE);
    return {};
}

Result<bool> WebView2Shell::is_visible(std::string_view label) {
    View* view = find(label);
    if (!view) return no_window(label);
    return static_cast<bool>(IsWindowVisible(view->window));
}

Result<bool> WebView2Shell::has_focus(std::string_view label) {
    View* view = find(label);
    if (!view) return no_window(label);
    return IsWindowVisible(view->window) && GetForegroundWindow() == view->window;
}

Result<void> WebView2Shell::set_always_on_top(std::string_view label, bool on_top) {
    View* view = find(label);
    if (!view) return no_window(label);
    if (!SetWindowPos(view->window, on_top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                      SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE)) {
        return fail("cannot change the window's layer: error " + std::to_string(GetLastError()));
    }
    view->on_top = on_top;
    return {};
}

Result<void> WebView2Shell::force_foreground(std::string_view label) {
    View* view = find(label);
    if (!view) return no_window(label);
    if (!ready_to_show(*view)) {
        view->show_when_loaded = true;  // brought forward once it loads
        return {};
    }
    pelkora::force_foreground(view->window);
    // The sequence ends outside the top layer; a popup goes back into it.
    if (view->on_top)
        SetWindowPos(view->window, HWND_TOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetFocus(view->window);
    if (GetForegroundWindow() != view->window) return fail("the window did not come to the front");
    return {};
}

std::optional<double> WebView2Shell::scale_factor(std::string_view label) {
    View* view = find(label);
    if (!view) return std::nullopt;
    return scale_of(*view);
}

std::optional<Point> WebView2Shell::outer_position(std::string_view label) {
    View* view = find(label);
    RECT bounds{};
    if (!view || !GetWindowRect(view->window, &bounds)) return std::nullopt;
    return Point{bounds.left, bounds.top};
}

std::optional<Size> WebView2Shell::outer_size(std::string_view label) {
    View* view = find(label);
    RECT bounds{};
    if (!view || !GetWindowRect(view->window, &bounds)) return std::nullopt;
    return Size{bounds.right - bounds.left, bounds.bottom - bounds.top};
}

std::optional<Size> WebView2Shell::inner_size(std::string_view label) {
    View* view = find(label);
    RECT client{};
    if (!view || !GetClientRect(view->window, &client)) return std::nullopt;
    return Size{client.right - client.left, client.bottom - client.top};
}

Result<void> WebView2Shell::set_inner_size(std::string_view label, double width, double height) {
    View* view = find(label);
    if (!view) return no_window(label);
    if (!valid_side(width) || !valid_side(height)) return fail("invalid window size");
    view->width = width;
    view->height = height;
    // No frame: the client area is the whole window.
    resize_to_logical(*view, nullptr);
    return {};
}

Result<void> WebView2Shell::move(std::string_view label, Point outer_top_left) {
    View* view = find(label);
    if (!view) return no_window(label);
    // Onto a monitor of another scale the window is sized for that monitor
    // first: resized by the system on arrival, it would stick out of the work
    // area it was placed on.
    RECT bounds{};
    GetWindowRect(view->window, &bounds);
    const Size now{bounds.right - bounds.left, bounds.bottom - bounds.top};
    const HMONITOR target =
        MonitorFromPoint(POINT{outer_top_left.x, outer_top_left.y}, MONITOR_DEFAULTTONEAREST);
    const double from = scale_of(*view);
    double to = from;
    UINT dpi_x = 0;
    UINT dpi_y = 0;
    const auto monitor = monitor_from(target);
    const unsigned dpi = dpi_of(view->window);
    if (monitor && SUCCEEDED(GetDpiForMonitor(target, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) &&
        dpi_x && dpi_x != dpi) {
        // The system's text size goes along with the window.
        to = from / scale_of_dpi(dpi) * scale_of_dpi(dpi_x);
    }
    const Rect placed = moved_onto(outer_top_left, now, view->width, view->height, from, to,
                                   monitor ? monitor->work_area : Rect{});
    const UINT keep_size =
        placed.width == now.width && placed.height == now.height ? SWP_NOSIZE : 0;
    view->moving = true;
    const BOOL moved = SetWindowPos(view->window, nullptr, placed.x, placed.y, placed.width,
                                    placed.height, keep_size | SWP_NOZORDER | SWP_NOACTIVATE);
    view->moving = false;
    if (!moved) return fail("cannot move the window: error " + std::to_string(GetLastError()));
    return {};
}

std::vector<Monitor> WebView2Shell::monitors() {
    std::vector<Monitor> result;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
            if (const auto found = monitor_from(monitor))
                reinterpret_cast<std::vector<Monitor>*>(data)->push_back(*found);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&result));
    return result;
}

std::optional<Monitor> WebView2Shell::monitor_of(std::string_view label) {
    View* view = find(label);
    if (!view) return std::nullopt;
    return monitor_from(MonitorFromWindow(view->window, MONITOR_DEFAULTTONEAREST));
}

std::optional<PointerPosition> WebView2Shell::pointer_position() {
    POINT at{};
    if (!GetCursorPos(&at)) return std::nullopt;
    return PointerPosition{static_cast<double>(at.x), static_cast<double>(at.y)};
}

void WebView2Shell::emit(std::string_view label, std::string_view event, const ojson& payload) {
    View* view = find(label);
    if (view && view->web) view->web->post_json(view_event_json(event, payload));
}

}  // namespace pelkora
