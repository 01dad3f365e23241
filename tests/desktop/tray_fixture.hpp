#pragma once
// What both tray tests hand the tray, and how they wait for it.

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/tray.hpp"

namespace pelkora::test {

inline std::vector<std::uint8_t> tray_icon_png() {
    std::ifstream in(PELKORA_SOURCE_DIR "/assets/icon/tray.png", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program's own menu, as the tray receives it.
inline std::vector<TrayMenuEntry> tray_entries() {
    return {
        {"status", "Pelkora – veikia", false},
        TrayMenuEntry::separator(),
        {"menu", "Atidaryti meniu (Ctrl+Space)", true},
        {"settings", "Nustatymai", true},
        {"pause", "Pristabdyti", true},
        TrayMenuEntry::separator(),
        {"quit", "Išeiti", true},
    };
}

// A spec whose handlers record the chosen ids and count double clicks.
inline TraySpec recording_tray_spec(const std::vector<std::uint8_t>& png, std::vector<std::string>& chosen,
                                    int& double_clicks) {
    TraySpec s;
    s.id = "main";
    s.png = png;
    s.tooltip = "Pelkora";
    s.menu = tray_entries();
    s.on_menu = [&chosen](std::string_view id) { chosen.emplace_back(id); };
    s.on_double_click = [&double_clicks] { ++double_clicks; };
    return s;
}

// Runs the default main context until `done` or the time is up.
inline bool spin_until(const std::function<bool()>& done, int timeout_ms = 5000) {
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
