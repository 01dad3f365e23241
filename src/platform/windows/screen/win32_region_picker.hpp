#pragma once
// Marking a part of the screen on Windows: the monitor under the pointer is
// copied from the desktop's device context (the virtual screen's), shown
// dimmed in a topmost window of its own thread over it, and the mouse and
// keys are that window's until the user has marked a part or given up. The
// thread is per-monitor DPI aware, so every rectangle is in physical pixels
// whatever each monitor's scale.

#include <windows.h>

#include <atomic>
#include <mutex>

#include "platform/region_picker.hpp"

namespace pelkora {

class Win32RegionPicker final : public RegionPicker {
public:
    Result<RegionOutcome> pick(const std::vector<Hotkey>& hotkeys) override;
    // The program's own registration takes a mode's hotkey before any window
    // sees it; it is handed on here.
    void press_hotkey(std::size_t index) override;

    // The marking's window while one is shown, for tests; null otherwise.
    HWND overlay() const { return overlay_.load(); }

private:
    std::atomic<HWND> overlay_{nullptr};
};

}  // namespace pelkora
