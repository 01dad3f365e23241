#pragma once
// One running copy per user session: a named mutex keyed on the application
// identifier decides who is first; a second launch finds the first's window
// by its class name and asks it to come forward.

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace pelkora {

class SingleInstance {
public:
    // Takes the mutex "Local\<app_id>". When even that fails the process
    // counts as first: better two copies than none.
    explicit SingleInstance(std::string_view app_id);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    bool first() const { return first_; }

    // First copy, on the UI thread: makes the window that later launches
    // find; `on_second_launch` runs there for each of them.
    Result<void> listen(std::function<void()> on_second_launch);

    // Second copy: asks the first to come forward, waiting up to `patience`
    // for its window (the first may still be starting).
    Result<void> hand_over(std::chrono::milliseconds patience) const;

private:
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l);

    std::wstring class_name_;
    UINT knock_ = 0;
    HANDLE mutex_ = nullptr;
    bool first_ = true;
    HWND window_ = nullptr;
    std::function<void()> on_second_launch_;
};

}  // namespace pelkora
