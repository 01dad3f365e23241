#include "platform/windows/win32_event_loop.hpp"

#include <exception>
#include <utility>

#include "platform/windows/message_window.hpp"

namespace pelkora {

namespace {

constexpr wchar_t kClassName[] = L"lt.pelkora.Pelkora.EventLoop";
constexpr UINT kWake = WM_APP + 1;
constexpr UINT kQuit = WM_APP + 2;

void run_guarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception&) {
        // A programmer error in posted work must not take the loop down.
    }
}

}  // namespace

Result<std::unique_ptr<Win32EventLoop>> Win32EventLoop::create() {
    auto window =
        win::create_message_window(kClassName, &Win32EventLoop::window_proc, "event loop's");
    if (!window) return fail(window.error());
    std::unique_ptr<Win32EventLoop> loop(new Win32EventLoop(*window));
    win::set_window_owner(*window, loop.get());
    return loop;
}

Win32EventLoop::Win32EventLoop(HWND window) : window_(window) {}

Win32EventLoop::~Win32EventLoop() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    win::destroy_message_window(window_);
}

void Win32EventLoop::post(std::function<void()> fn) {
    std::unique_lock lock(mutex_);
    if (ended_) {
        lock.unlock();
        return;  // `fn` and what it holds go away outside the lock
    }
    queue_.push_back(std::move(fn));
    if (wake_pending_) return;
    // A failed post (a full message queue) leaves the work queued; the next
    // post tries again.
    wake_pending_ = PostMessageW(window_, kWake, 0, 0) != 0;
}

bool Win32EventLoop::quit(int code) {
    if (!running_) return false;
    return PostMessageW(window_, kQuit, static_cast<WPARAM>(code), 0) != 0;
}

int Win32EventLoop::run() {
    running_ = true;
    MSG msg;
    int code = 0;
    for (;;) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            code = static_cast<int>(msg.wParam);
            break;
        }
        if (got == -1) {
            code = 1;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    running_ = false;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        dropped.swap(queue_);
    }
    return code;
}

void Win32EventLoop::run_queued() {
    {
        std::lock_guard lock(mutex_);
        wake_pending_ = false;
    }
    // One at a time, taken under the lock, so nothing runs twice and the
    // order of posts is the order of runs. While work is left, a wake stays
    // on its way: a modal loop inside `fn` (a menu, a message box) then runs
    // the rest instead of stalling it.
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return;
            fn = std::move(queue_.front());
            queue_.pop_front();
            if (!queue_.empty() && !wake_pending_)
                wake_pending_ = PostMessageW(window_, kWake, 0, 0) != 0;
        }
        run_guarded(fn);
    }
}

LRESULT CALLBACK Win32EventLoop::window_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* self = win::window_owner<Win32EventLoop>(window);
    if (self != nullptr) {
        if (message == kWake) {
            self->run_queued();
            return 0;
        }
        if (message == kQuit) {
            // Modal loops (a tray menu, a message box) pass WM_QUIT on to
            // the outer loop, which then ends.
            PostQuitMessage(static_cast<int>(w));
            return 0;
        }
    }
    return DefWindowProcW(window, message, w, l);
}

}  // namespace pelkora
