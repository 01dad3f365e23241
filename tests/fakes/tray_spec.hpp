#pragma once
// What the program hands a tray, for the tray tests on every desktop: its
// own menu, and handlers that record what the user chose.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tray.hpp"

namespace pelkora::test {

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
inline TraySpec recording_tray_spec(std::span<const std::uint8_t> png,
                                    std::vector<std::string>& chosen, int& double_clicks) {
    TraySpec s;
    s.id = "main";
    s.png = png;
    s.tooltip = "Pelkora";
    s.menu = tray_entries();
    s.on_menu = [&chosen](std::string_view id) { chosen.emplace_back(id); };
    s.on_double_click = [&double_clicks] { ++double_clicks; };
    return s;
}

}  // namespace pelkora::test
