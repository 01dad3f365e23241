#pragma once
// Hotkey keys and modifiers as the X keyboard of a display sees them.

#include <X11/Xlib.h>

#include "app/hotkey_text.hpp"
#include "util/result.hpp"

namespace pelkora {

// The keysym a key stands for (lower-case letters, XK_0.., XK_space, XK_F1..).
KeySym keysym_for(Key key);

// The keycode of the key on this display's current keyboard map; an error
// naming the key when the keyboard has none. Function keys that the map
// gives other symbols (F13 and up carry XF86 symbols on common layouts) are
// found by their XKB key name.
Result<KeyCode> keycode_for(Display* display, Key key);

// The modifier bits that the keyboard's modifier map gives Alt, the Windows
// (Super) key and NumLock; num_lock is 0 when no modifier holds NumLock.
struct ModifierMasks {
    unsigned alt = Mod1Mask;
    unsigned win = Mod4Mask;
    unsigned num_lock = 0;
};
ModifierMasks read_modifier_masks(Display* display);

// The core modifier state that holds exactly `modifiers`.
unsigned modifier_state(const Modifiers& modifiers, const ModifierMasks& masks);

}  // namespace pelkora
