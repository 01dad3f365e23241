#include "platform/windows/screen/win32_region_picker.hpp"

#include <dwmapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "values/picture_crop.hpp"

namespace pelkora {

namespace {

constexpr wchar_t kOverlayClass[] = L"PelkoraRegion";
// A message the picker posts itself when a mode's hotkey reached the program.
constexpr UINT kHotkeyMessage = WM_APP + 1;
// A press and release closer than this is a click, not a rectangle.
constexpr int kClickSlop = 4;
// About 45 % of the light: the marked part stands out, the rest stays legible.
constexpr unsigned kKeep = 115;  // of 256

// A 32-bit top-down bitmap and the memory DC it is selected into.
struct Bitmap {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    std::uint8_t* bits = nullptr;  // BGRX rows, no padding at 32 bits
    ~Bitmap() {
        if (dc && old) SelectObject(dc, old);
        if (bitmap) DeleteObject(bitmap);
        if (dc) DeleteDC(dc);
    }
    bool make(HDC like, int width, int height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* raw = nullptr;
        dc = CreateCompatibleDC(like);
        bitmap = CreateDIBSection(like, &info, DIB_RGB_COLORS, &raw, nullptr, 0);
        if (!dc || !bitmap) return false;
        old = SelectObject(dc, bitmap);
        bits = static_cast<std::uint8_t*>(raw);
        return true;
    }
};

// What the window's messages work on, on the picker's thread.
struct Marking {
    RECT monitor{};
    Bitmap bright, dim;
    bool dragging = false;
    POINT anchor{}, current{};
    std::optional<RECT> shown;
    std::optional<RegionOutcome> done;
    const Picture* screen = nullptr;
    HWND window = nullptr;
};

int width_of(const RECT& r) {
    return r.right - r.left;
}
int height_of(const RECT& r) {
    return r.bottom - r.top;
}

RECT marked(const Marking& m) {
    return RECT{std::min(m.anchor.x, m.current.x), std::min(m.anchor.y, m.current.y),
                std::max(m.anchor.x, m.current.x), std::max(m.anchor.y, m.current.y)};
}

RECT clipped(RECT r, const RECT& to) {
    RECT out{};
    if (!IntersectRect(&out, &r, &to)) return RECT{};
    return out;
}

// The top-level window under the point (screen coordinates), other than
// ours; the whole monitor over the bare desktop. In window coordinates.
RECT window_under(const Marking& m, POINT at) {
    const RECT local{0, 0, width_of(m.monitor), height_of(m.monitor)};
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (w == m.window || !IsWindowVisible(w) || IsIconic(w)) continue;
        // Windows that are there but not seen: clicks pass through them, or
        // the system keeps them off the screen (suspended store apps).
        if (GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TRANSPARENT) continue;
        DWORD cloaked = 0;
        if (SUCCEEDED(DwmGetWindowAttribute(w, DWMWA_CLOAKED, &cloaked, sizeof cloaked)) && cloaked)
            continue;
        RECT r{};
        if (!GetWindowRect(w, &r) || !PtInRect(&r, at)) continue;
        if (GetAncestor(w, GA_ROOT) != w) continue;
        OffsetRect(&r, -m.monitor.left, -m.monitor.top);
        const RECT on = clipped(r, local);
        if (!IsRectEmpty(&on)) return on;
    }
    return local;
}

// The part: the rectangle drawn, else the window under the pointer.
RECT chosen(const Marking& m) {
    const RECT local{0, 0, width_of(m.monitor), height_of(m.monitor)};
    if (m.dragging && (std::abs(m.current.x - m.anchor.x) >= kClickSlop ||
                       std::abs(m.current.y - m.anchor.y) >= kClickSlop))
        return clipped(marked(m), local);
    POINT at{};
    GetCursorPos(&at);
    return window_under(m, at);
}

void finish(Marking& m, std::optional<std::size_t> hotkey) {
    const RECT r = chosen(m);
    if (IsRectEmpty(&r))
        m.done = RegionOutcome(RegionCancelled{});
    else
        m.done = RegionOutcome(
            RegionPicked{crop(*m.screen, r.left, r.top, width_of(r), height_of(r)), hotkey});
}

void invalidate(HWND window, const std::optional<RECT>& r) {
    if (!r) return;
    RECT wider = *r;
    InflateRect(&wider, 3, 3);
    InvalidateRect(window, &wider, FALSE);
}

void paint(Marking& m, HDC dc, const RECT& dirty) {
    BitBlt(dc, dirty.left, dirty.top, width_of(dirty), height_of(dirty), m.dim.dc, dirty.left,
           dirty.top, SRCCOPY);
    if (!m.shown) return;
    const RECT& r = *m.shown;
    BitBlt(dc, r.left, r.top, width_of(r), height_of(r), m.bright.dc, r.left, r.top, SRCCOPY);
    RECT frame = r;
    InflateRect(&frame, 1, 1);
    FrameRect(dc, &frame, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

struct KeyOf {
    UINT vk = 0;
    Modifiers modifiers;
};

UINT virtual_key(Key key) {
    const int k = static_cast<int>(key);
    if (key <= Key::d9) return '0' + k;
    if (key <= Key::Z) return 'A' + (k - static_cast<int>(Key::A));
    if (key == Key::Space) return VK_SPACE;
    return VK_F1 + (k - static_cast<int>(Key::F1));
}

bool down(int vk) {
    return (GetKeyState(vk) & 0x8000) != 0;
}

Modifiers held_modifiers() {
    return Modifiers{down(VK_CONTROL), down(VK_SHIFT), down(VK_MENU),
                     down(VK_LWIN) || down(VK_RWIN)};
}

struct Context {
    Marking* marking = nullptr;
    const std::vector<KeyOf>* keys = nullptr;
};

LRESULT CALLBACK overlay_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcW(window, message, wparam, lparam);
    }
    auto* context = reinterpret_cast<Context*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!context) return DefWindowProcW(window, message, wparam, lparam);
    Marking& m = *context->marking;
    const POINT at{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window, &ps);
            paint(m, dc, ps.rcPaint);
            EndPaint(window, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_SETCURSOR:
            SetCursor(LoadCursorW(nullptr, IDC_CROSS));
            return TRUE;
        case WM_LBUTTONDOWN:
            SetCapture(window);
            m.dragging = true;
            m.anchor = m.current = at;
            return 0;
        case WM_MOUSEMOVE:
            if (!m.dragging) return 0;
            m.current = at;
            invalidate(window, m.shown);
            m.shown = marked(m);
            invalidate(window, m.shown);
            return 0;
        case WM_LBUTTONUP:
            if (!m.dragging) return 0;
            m.current = at;
            ReleaseCapture();
            finish(m, std::nullopt);
            return 0;
        case WM_RBUTTONDOWN:
            m.done = RegionOutcome(RegionCancelled{});
            return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            if (wparam == VK_ESCAPE) {
                m.done = RegionOutcome(RegionCancelled{});
                return 0;
            }
            // Where the program's registration did not take it first.
            const Modifiers held = held_modifiers();
            for (std::size_t i = 0; i < context->keys->size(); ++i) {
                const KeyOf& k = (*context->keys)[i];
                if (k.vk == wparam && k.modifiers == held) {
                    finish(m, i);
                    return 0;
                }
            }
            return 0;
        }
        case kHotkeyMessage:
            // Posted messages come before the input queued with them: the
            // rectangle ends where the pointer is now.
            if (m.dragging) {
                POINT now{};
                GetCursorPos(&now);
                m.current = POINT{now.x - m.monitor.left, now.y - m.monitor.top};
            }
            finish(m, static_cast<std::size_t>(wparam));
            return 0;
        case WM_CANCELMODE:
        case WM_CAPTURECHANGED:
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

// The thread's DPI awareness, per-monitor for the pick and back afterwards.
class PerMonitorDpi {
public:
    PerMonitorDpi() {
        using Set = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
        if (HMODULE user32 = GetModuleHandleW(L"user32.dll"))
            set_ = reinterpret_cast<Set>(
                reinterpret_cast<void*>(GetProcAddress(user32, "SetThreadDpiAwarenessContext")));
        if (set_) previous_ = set_(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    }
    ~PerMonitorDpi() {
        if (set_ && previous_) set_(previous_);
    }

private:
    DPI_AWARENESS_CONTEXT(WINAPI* set_)(DPI_AWARENESS_CONTEXT) = nullptr;
    DPI_AWARENESS_CONTEXT previous_ = nullptr;
};

}  // namespace

Result<RegionOutcome> Win32RegionPicker::pick(const std::vector<Hotkey>& hotkeys) {
    const PerMonitorDpi dpi;
    Marking m;
    POINT pointer{};
    GetCursorPos(&pointer);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(MonitorFromPoint(pointer, MONITOR_DEFAULTTONEAREST), &info))
        return fail("nepavyko rasti ekrano po pele");
    m.monitor = info.rcMonitor;
    const int width = width_of(m.monitor), height = height_of(m.monitor);
    if (width <= 0 || height <= 0) return fail("nepavyko rasti ekrano po pele");

    HDC screen = GetDC(nullptr);
    if (!screen) return fail("nepavyko nuskaityti ekrano vaizdo");
    const bool made = m.bright.make(screen, width, height) && m.dim.make(screen, width, height);
    const bool copied = made && BitBlt(m.bright.dc, 0, 0, width, height, screen, m.monitor.left,
                                       m.monitor.top, SRCCOPY | CAPTUREBLT);
    ReleaseDC(nullptr, screen);
    if (!copied) return fail("nepavyko nuskaityti ekrano vaizdo");
    GdiFlush();

    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    Picture picture{width, height, std::vector<std::uint8_t>(count * 4)};
    const std::uint8_t* from = m.bright.bits;
    std::uint8_t* to = picture.rgba.data();
    std::uint8_t* dimmed = m.dim.bits;
    for (std::size_t i = 0; i < count; ++i, from += 4, to += 4, dimmed += 4) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
        to[3] = 255;
        dimmed[0] = static_cast<std::uint8_t>(from[0] * kKeep >> 8);
        dimmed[1] = static_cast<std::uint8_t>(from[1] * kKeep >> 8);
        dimmed[2] = static_cast<std::uint8_t>(from[2] * kKeep >> 8);
        dimmed[3] = 0;
    }
    m.screen = &picture;

    std::vector<KeyOf> keys;
    for (const Hotkey& h : hotkeys) keys.push_back({virtual_key(h.key), h.modifiers});
    Context context{&m, &keys};

    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = overlay_proc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = kOverlayClass;
    if (!RegisterClassExW(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail("nepavyko parodyti ekrano srities žymėjimo");
    HWND window =
        CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kOverlayClass, L"Pelkora: ekrano sritis",
                        WS_POPUP, m.monitor.left, m.monitor.top, width, height, nullptr, nullptr,
                        GetModuleHandleW(nullptr), &context);
    if (!window) return fail("nepavyko parodyti ekrano srities žymėjimo");
    m.window = window;
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(window);
    overlay_.store(window);

    MSG msg;
    while (!m.done) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    overlay_.store(nullptr);
    DestroyWindow(window);
    return m.done ? std::move(*m.done) : RegionOutcome(RegionCancelled{});
}

void Win32RegionPicker::press_hotkey(std::size_t index) {
    if (HWND window = overlay_.load()) PostMessageW(window, kHotkeyMessage, index, 0);
}

}  // namespace pelkora
