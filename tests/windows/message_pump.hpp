#pragma once
// Waiting on the test's own thread while its windows get their messages.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace pelkora::test {

// Dispatches this thread's messages until `done` holds; false when `limit`
// passed first, or when a quit message came (it is left for the outer loop).
// The default limit is generous: machines here are shared and slow.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        const auto wait = static_cast<DWORD>(std::min<long long>(left.count(), 20));
        MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // Left for the outer loop, as modal loops do.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return false;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

}  // namespace pelkora::test
