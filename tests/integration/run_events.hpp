#pragma once
// What a run sent to the result window, read from the fake shell's log, and
// waiting for it while the loop's posted work runs.

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_platform.hpp"

namespace pelkora::test {

// The events sent to the result window so far, as "name payload".
inline std::vector<std::string> result_events(FakePlatform& fakes) {
    fakes.loop.drain();
    std::vector<std::string> out;
    for (const auto& line : fakes.shell.log)
        if (line.starts_with("emit result ")) out.push_back(line.substr(12));
    return out;
}

inline bool run_ended(FakePlatform& fakes) {
    for (const auto& e : result_events(fakes))
        if (e.starts_with("run:done ") || e.starts_with("run:error ")) return true;
    return false;
}

// Waits until `done` holds, running posted work on the way; generous.
inline bool wait_until(FakePlatform& fakes, const std::function<bool()>& done) {
    using namespace std::chrono_literals;
    for (auto end = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < end;) {
        fakes.loop.drain();
        if (done()) return true;
        std::this_thread::sleep_for(2ms);
    }
    return done();
}

}  // namespace pelkora::test
