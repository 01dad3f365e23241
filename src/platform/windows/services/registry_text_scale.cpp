#include "platform/windows/services/registry_text_scale.hpp"

#include <utility>

namespace pelkora {

namespace {

constexpr wchar_t kWindowClass[] = L"PelkoraTextScale";

}  // namespace

RegistryTextScale::~RegistryTextScale() {
    if (window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

std::optional<double> RegistryTextScale::factor() {
    DWORD percent = 0;
    DWORD size = sizeof percent;
    if (RegGetValueW(HKEY_CURRENT_USER, kAccessibilityKey, kTextScaleValue, RRF_RT_REG_DWORD,
                     nullptr, &percent, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return percent / 100.0;
}

void RegistryTextScale::watch(std::function<void()> changed) {
    changed_ = std::move(changed);
    if (window_) return;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);  // fails harmlessly when the class is there already
    // Top-level, never shown and out of the taskbar.
    window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                              nullptr, instance, nullptr);
    if (window_) SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

LRESULT CALLBACK RegistryTextScale::window_proc(HWND window, UINT message, WPARAM wparam,
                                                LPARAM lparam) {
    if (message == WM_SETTINGCHANGE) {
        // The message names no setting for the text size: every change is
        // read again, and only a new value resizes anything.
        auto* self = reinterpret_cast<RegistryTextScale*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self && self->changed_) self->changed_();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace pelkora
