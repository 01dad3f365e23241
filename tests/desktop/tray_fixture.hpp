#pragma once
// What the Linux tray tests hand the tray (fakes/tray_spec.hpp and the
// program's icon), and how they wait for it.

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "fakes/tray_spec.hpp"

namespace pelkora::test {

inline std::vector<std::uint8_t> tray_icon_png() {
    std::ifstream in(PELKORA_SOURCE_DIR "/assets/icon/tray.png", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the default main context until `done` or the time is up.
inline bool spin_until(const std::function<bool()>& done, int timeout_ms = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return true;
}

inline void spin_for(int ms) {
    spin_until([] { return false; }, ms);
}

}  // namespace pelkora::test
