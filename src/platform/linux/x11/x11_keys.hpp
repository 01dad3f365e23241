#pragma once
// Hotkey keys and modifiers as the X keyboard of a display sees them.

#include <X11/Xlib.h>

#include <initializer_list>
#include <vector>

#include "util/result.hpp"
#include "values/hotkey_text.hpp"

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

// Drops what a connection that never reads its events collects anyway:
// every client is told of keyboard map changes, and Xlib keeps them queued.
void discard_events(Display* display);

// The keyboard map as the server has it at the moment of reading, for a
// connection that never reads its events (Xlib's own copy is refreshed only
// by MappingNotify handling).
class KeyboardMap {
public:
    static KeyboardMap read(Display* display);

    // The key that gives `keysym` on its base level, else any key that gives
    // it on some level; 0 when the keyboard has none.
    KeyCode key_for(KeySym keysym) const;
    // Every key that gives one of `keysyms` on any level.
    std::vector<KeyCode> keys_for(std::initializer_list<KeySym> keysyms) const;

private:
    int min_code_ = 0;
    int per_code_ = 0;
    std::vector<KeySym> syms_;  // per_code_ entries for each key from min_code_ on
};

}  // namespace pelkora
