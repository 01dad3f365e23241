#pragma once
// The window operations, on the event-loop thread. Every failure is dropped:
// a window that cannot be created, shown, moved or resized stays as it was.

#include <functional>
#include <map>
#include <string>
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
// `height` in CSS pixels, drawn at the shell's text scale: the window grows
// with the text within its work area, past which its page scrolls.
void fit_height(WindowShell& shell, std::string_view label, double height);

// The content height each fitted view last asked for, in CSS pixels, by
// window label.
using ViewHeights = std::map<std::string, double, std::less<>>;
// The desktop's text size changed to `factor` (clamped): the views draw at
// it, and every window is sized for it again, the fitted ones for the
// content they last asked for.
void follow_text_scale(WindowShell& shell, double factor, const ViewHeights& heights);

void show_settings(WindowShell& shell);
void show_onboarding(WindowShell& shell);
void show_history(WindowShell& shell);

}  // namespace pelkora
