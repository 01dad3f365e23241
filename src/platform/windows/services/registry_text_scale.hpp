#pragma once
// The system's text size ("Make text bigger"): the per-user value
// HKCU\Software\Microsoft\Accessibility TextScaleFactor, a percentage
// (100 to 225); absent until the user first changes it. Windows announces
// a change with WM_SETTINGCHANGE to every top-level window, so a never-shown
// one of our own hears it (message-only windows get no broadcasts).

#include <windows.h>

#include <functional>
#include <optional>

#include "platform/text_scale.hpp"

namespace pelkora {

inline constexpr wchar_t kAccessibilityKey[] = L"Software\\Microsoft\\Accessibility";
inline constexpr wchar_t kTextScaleValue[] = L"TextScaleFactor";

class RegistryTextScale final : public TextScale {
public:
    RegistryTextScale() = default;
    ~RegistryTextScale() override;
    RegistryTextScale(const RegistryTextScale&) = delete;
    RegistryTextScale& operator=(const RegistryTextScale&) = delete;

    std::optional<double> factor() override;
    // Makes the listening window on the calling thread (the event loop's);
    // without it, the size read at start-up stays.
    void watch(std::function<void()> changed) override;

    // The listening window, for tests; null before watch() or when it
    // could not be made.
    HWND window() const { return window_; }

private:
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    HWND window_ = nullptr;
    std::function<void()> changed_;
};

}  // namespace pelkora
