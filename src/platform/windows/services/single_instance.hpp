#pragma once
// One running copy per user session: a named mutex keyed on the application
// identifier decides who is first; a second launch finds the first's window
// by its class name and hands it a small request number (0: come forward).
// The installer asks the running copy to quit through the same window, with a
// message of its own, before it replaces or removes the program's files.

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
    // find; `on_second_launch` runs there for each of them with the number
    // it handed over (any program of the session can send any number), and
    // `on_quit` when the installer asks the program to end.
    Result<void> listen(std::function<void(unsigned request)> on_second_launch,
                        std::function<void()> on_quit = {});

    // Second copy: hands `request` to the first, waiting up to `patience`
    // for its window (the first may still be starting).
    Result<void> hand_over(std::chrono::milliseconds patience, unsigned request = 0) const;

private:
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l);

    std::wstring class_name_;
    UINT knock_ = 0;
    UINT quit_ = 0;
    HANDLE mutex_ = nullptr;
    bool first_ = true;
    HWND window_ = nullptr;
    std::function<void(unsigned)> on_second_launch_;
    std::function<void()> on_quit_;
};

// The names the installer uses too (packaging/windows/installer.nsi): the
// instance window's class and the message that asks it to quit.
std::wstring instance_window_class(std::string_view app_id);
std::wstring quit_message_name(std::string_view app_id);

}  // namespace pelkora
