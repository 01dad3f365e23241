#pragma once
// Polls `done` until it holds or the deadline passes; generous, since the
// machines running the tests are shared.

#include <chrono>
#include <functional>
#include <thread>

namespace pelkora::test {

inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

}  // namespace pelkora::test
