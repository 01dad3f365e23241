#pragma once
// The window operations, on the event-loop thread. Every failure is dropped:
// a window that cannot be created, shown, moved or resized stays as it was.

#include <string_view>

#include "platform/window_shell.hpp"

namespace pelkora {

namespace window {
inline constexpr std::string_view result = "result";
inline constexpr std::string_view menu = "menu";
inline constexpr std::string_view settings = "settings";
inline constexpr std::string_view onboarding = "onboarding";
inline constexpr std::string_view history = "history";
}  // namespace window

// "settings", "onboarding" and "history": bring it to the user, creating it centred.
void show_window(WindowShell& shell, std::string_view label, int width, int height);
// "result" and "menu": the existing window, or a new hidden one. False when
// there is none and it cannot be created.
bool popup_window(WindowShell& shell, std::string_view label, int width, int height);
void place_near_pointer(WindowShell& shell, std::string_view label);
void show_popup(WindowShell& shell, std::string_view label);
void show_result_window(WindowShell& shell);
void open_menu(WindowShell& shell, bool ask = false);
void hide_window(WindowShell& shell, std::string_view label);
// `height` in CSS pixels.
void fit_height(WindowShell& shell, std::string_view label, double height);

void show_settings(WindowShell& shell);
void show_onboarding(WindowShell& shell);
void show_history(WindowShell& shell);

}  // namespace pelkora
