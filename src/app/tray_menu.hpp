#pragma once
// The tray icon's menu: its entries, and the texts that follow the pause.

#include <cstdint>
#include <span>
#include <string_view>

#include "app/app_state.hpp"
#include "util/result.hpp"

namespace pelkora {

namespace tray_text {
inline constexpr std::string_view running = "Pelkora – veikia";
inline constexpr std::string_view paused = "Pelkora – pristabdyta";
inline constexpr std::string_view menu = "Atidaryti meniu (Ctrl+Space)";
inline constexpr std::string_view settings = "Nustatymai";
inline constexpr std::string_view history = "Istorija";
inline constexpr std::string_view pause = "Pristabdyti";
inline constexpr std::string_view resume = "Tęsti";
inline constexpr std::string_view quit = "Išeiti";
// Without the web engine no window can be shown.
inline constexpr std::string_view no_views = "Pelkora – neveikia (langų rodyti negalima)";
inline constexpr std::string_view no_views_tooltip =
    "Pelkora neveikia: nepavyko įkelti WebKitGTK, todėl langų rodyti negalima. "
    "Įdiek iš naujo paketą libwebkit2gtk-4.1-0 ir paleisk Pelkorą dar kartą.";
inline constexpr std::string_view views_lost_tooltip =
    "Pelkora neberodo langų: WebKitGTK langų procesas vis lūžta, nepasikrauna arba "
    "WebKitGTK buvo atnaujintas. Paleisk Pelkorą iš naujo.";
}  // namespace tray_text

Result<void> build_tray(App& app, std::span<const std::uint8_t> icon_png);

// Flips the pause, updates the two texts and re-applies the hotkeys.
void toggle_pause(App& app);

// Ends the event loop with 0, after which the process ends.
void quit_app(App& app);

}  // namespace pelkora
