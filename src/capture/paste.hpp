#pragma once
// Writing text over the selection of the program the user was in: the focus
// goes back to it, the text goes on the clipboard, Ctrl+V follows, and the
// user's clipboard comes back.

#include <string_view>

#include "capture/capture.hpp"
#include "platform/focus.hpp"

namespace pelkora {

enum class PasteOutcome {
    pasted,              // the keystroke was sent; whether the program took it is unknown
    refused,             // the program runs elevated or as another user, or cannot be checked
    keys_held,           // the modifier keys stayed down for 800 ms
    moved,               // the focus left the window while the paste waited; no key was sent
    clipboard_not_kept,  // the user's clipboard could not be kept; nothing was written or sent
};

// Gives the keyboard focus back to a window of another program.
void restore_focus(Keyboard& keyboard, Focus& focus, WindowHandle window);

// Into the foreground window as it is when called. Blocking, about half a
// second; waits for a capture or another paste to end.
PasteOutcome paste_text(const CaptureIo& io, Focus& focus, std::string_view text);

}  // namespace pelkora
