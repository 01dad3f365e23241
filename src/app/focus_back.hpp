#pragma once
// The keyboard goes back to the program the user was in when a window of
// ours that took it is put away (Esc, a click on its close button, a copy
// that closes it). On the event-loop thread.

#include <string_view>

#include "app/app_state.hpp"

namespace pelkora {

// Notes the foreground window as the one to give the keyboard back to,
// when it is another program's; a press in one of our own windows keeps
// what was noted before, as that window is not what the user left.
void note_focus_origin(App& app);

// Hides the window; when it held the keyboard, the window noted last gets
// it back (from the blocking pool). A window that had already lost the
// focus (the user clicked elsewhere) leaves the focus where the user put it.
void put_window_away(App& app, std::string_view label);

}  // namespace pelkora
