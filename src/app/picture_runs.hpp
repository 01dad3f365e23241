#pragma once
// Runs on a picture instead of selected text: a part of the screen the user
// marked, or an image the copy left on the clipboard.

#include "app/app_state.hpp"
#include "values/mode_ref.hpp"
#include "values/picture.hpp"

namespace pelkora {

// Runs the mode on the picture; the answer shows in the result window (a
// mode placed inline falls back to the window: nothing is selected to
// replace). On the event-loop thread.
void run_picture(App& app, const ModeRef& mode, Picture picture);

// Opens the mode menu for the picture; the mode picked there runs on it.
// On the event-loop thread.
void open_menu_for_picture(App& app, Picture picture);

}  // namespace pelkora
