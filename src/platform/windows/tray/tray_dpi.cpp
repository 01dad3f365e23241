/*
 * Gives the tray a window's DPI and the small icon edge at a DPI, calling user32's own functions
 * where the lookup finds them and working from the screen's DPI otherwise. Each looked-up pointer
 * sits in a function-local static, so a lookup runs once per process.
 */
#include "platform/windows/tray/tray_dpi.hpp"

namespace pelkora {

namespace {

template <class Function>
Function user32_function(const char* name) {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

unsigned system_dpi() {
    const HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<unsigned>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

}  // namespace

unsigned window_dpi(HWND window) {
    using ForWindow = UINT(WINAPI*)(HWND);
    static const auto for_window = user32_function<ForWindow>("GetDpiForWindow");
    if (for_window != nullptr && window != nullptr) {
        if (const UINT dpi = for_window(window); dpi != 0) return dpi;
    }
    return system_dpi();
}

// In the fallback a 16 pixel metric on a 96 DPI system, asked for at 144, gives 16 * 144 / 96 =
// 24.
int small_icon_size(unsigned dpi) {
    using MetricsForDpi = int(WINAPI*)(int, UINT);
    static const auto for_dpi = user32_function<MetricsForDpi>("GetSystemMetricsForDpi");
    if (for_dpi != nullptr) {
        if (const int size = for_dpi(SM_CXSMICON, dpi); size > 0) return size;
    }
    // The system's size is for its own scale.
    return MulDiv(GetSystemMetrics(SM_CXSMICON), static_cast<int>(dpi),
                  static_cast<int>(system_dpi()));
}

}  // namespace pelkora
