/*
 * Uses a named mutex to settle whether this process is the first in its session, and a
 * message-only window to let later ones reach it. The constructor decides and registers both
 * message numbers; after that the first copy calls listen() and window_proc runs its callbacks,
 * while a later copy calls hand_over(). They meet only because class, mutex and message names all
 * derive from the same app id.
 */
#include "platform/windows/services/single_instance.hpp"

#include <exception>
#include <thread>

#include "platform/windows/message_window.hpp"
#include "platform/windows/messages.hpp"
#include "platform/windows/wide.hpp"

namespace pelkora {

std::wstring instance_window_class(std::string_view app_id) {
    return win::widen(app_id) + L".Instance";
}
std::wstring quit_message_name(std::string_view app_id) {
    return win::widen(app_id) + L".Quit";
}

SingleInstance::SingleInstance(std::string_view app_id)
    : class_name_(instance_window_class(app_id)),
      knock_(RegisterWindowMessageW((win::widen(app_id) + L".SecondLaunch").c_str())),
      quit_(RegisterWindowMessageW(quit_message_name(app_id).c_str())) {
    const std::wstring name = L"Local\\" + win::widen(app_id);
    // Created without being acquired: the name's existence is the sign, and it lasts until the
    // last handle closes, which Windows also does for a process that crashes.
    mutex_ = CreateMutexW(nullptr, FALSE, name.c_str());
    // Read at once: the next call may change it.
    const DWORD error = GetLastError();
    first_ = mutex_ == nullptr || error != ERROR_ALREADY_EXISTS;
}

SingleInstance::~SingleInstance() {
    if (window_ != nullptr) win::destroy_message_window(window_);
    if (mutex_ != nullptr) CloseHandle(mutex_);
}

Result<void> SingleInstance::listen(std::function<void(unsigned)> on_second_launch,
                                    std::function<void()> on_quit) {
    if (window_ != nullptr) return fail("already listening for second launches");
    auto window =
        win::create_message_window(class_name_.c_str(), &SingleInstance::window_proc, "instance");
    if (!window) return fail(window.error());
    window_ = *window;
    on_second_launch_ = std::move(on_second_launch);
    on_quit_ = std::move(on_quit);
    // Set last, so window_proc sees an owner only once both callbacks are in place.
    win::set_window_owner(window_, this);
    return {};
}

Result<void> SingleInstance::hand_over(std::chrono::milliseconds patience, unsigned request) const {
    if (knock_ == 0) return fail("cannot name the message for the running copy");
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // Message-only windows are found only under HWND_MESSAGE.
        HWND first = FindWindowExW(HWND_MESSAGE, nullptr, class_name_.c_str(), nullptr);
        if (first != nullptr) {
            // The user started this copy, so it may hand the right to take
            // the foreground on to the copy that will show a window.
            DWORD pid = 0;
            GetWindowThreadProcessId(first, &pid);
            if (pid != 0) AllowSetForegroundWindow(pid);
            // Posted, not sent: success means the request is queued, not that the first copy has
            // acted on it.
            if (PostMessageW(first, knock_, static_cast<WPARAM>(request), 0)) return {};
            return fail("cannot reach the running copy: " + system_message(GetLastError()));
        }
        // Tested after the search, so even zero patience gets one try. With 120 ms the searches
        // fall at about 0, 50, 100 and 150 ms, and the last one gives up.
        if (std::chrono::steady_clock::now() >= deadline)
            return fail("the running copy has no window");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

LRESULT CALLBACK SingleInstance::window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* self = win::window_owner<SingleInstance>(window);
    // A failed registration leaves 0, which is also WM_NULL; without the second test that message
    // would count as a knock.
    if (self != nullptr && message == self->knock_ && self->knock_ != 0) {
        if (self->on_second_launch_) {
            try {
                self->on_second_launch_(static_cast<unsigned>(w));
            } catch (const std::exception&) {
                // A fault here must not take the event loop down.
            }
        }
        return 0;
    }
    if (self != nullptr && message == self->quit_ && self->quit_ != 0) {
        if (self->on_quit_) self->on_quit_();
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

}  // namespace pelkora
