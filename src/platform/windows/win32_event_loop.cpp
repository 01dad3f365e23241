#include "platform/windows/win32_event_loop.hpp"

#include <exception>
#include <utility>

#include "platform/windows/messages.hpp"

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
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Win32EventLoop::window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    // A second loop in the same process finds the class registered already.
    if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail("cannot register the event loop's window class: " +
                    system_message(GetLastError()));
    HWND window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  wc.hInstance, nullptr);
    if (window == nullptr)
        return fail("cannot create the event loop's window: " + system_message(GetLastError()));
    std::unique_ptr<Win32EventLoop> loop(new Win32EventLoop(window));
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(loop.get()));
    return loop;
}

Win32EventLoop::Win32EventLoop(HWND window) : window_(window) {}

Win32EventLoop::~Win32EventLoop() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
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
    auto* self = reinterpret_cast<Win32EventLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA));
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
