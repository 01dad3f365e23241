#pragma once
// Running GTK's loop in tests that drive windows in-process.

#include <glib.h>

#include <chrono>
#include <functional>

namespace pelkora::test {

// Runs the default main context until `done` holds or the (generous)
// deadline passes; true when it held.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        g_main_context_iteration(nullptr, FALSE);
        if (!g_main_context_pending(nullptr)) g_usleep(2000);
    }
    return done();
}

// Runs it for a while: only to let something happen that must not matter.
inline void pump_for(std::chrono::milliseconds time) {
    pump_until([] { return false; }, time);
}

}  // namespace pelkora::test
