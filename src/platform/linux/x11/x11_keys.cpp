/*
 * Turns the program's keys and modifiers into keycodes and state bits of the current X keyboard,
 * and searches a snapshot of the server's keyboard table for keysyms. The hotkey side uses the
 * single-key lookup and the modifier masks for its grabs; the keyboard side drops queued events,
 * takes a fresh table and searches that. Keycode 0 stands for "not found" in the lookups.
 */
#include "platform/linux/x11/x11_keys.hpp"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace pelkora {

namespace {

bool is_function_key(Key key) {
    return key >= Key::F1 && key <= Key::F24;
}

// The keycode whose XKB name is `name` ("FK13"), or 0.
KeyCode keycode_by_xkb_name(Display* display, const char* name) {
    XkbDescPtr xkb = XkbGetMap(display, 0, XkbUseCoreKbd);
    if (xkb == nullptr) return 0;
    KeyCode found = 0;
    if (XkbGetNames(display, XkbKeyNamesMask, xkb) == Success && xkb->names != nullptr &&
        xkb->names->keys != nullptr) {
        for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
            // XKB key names are four bytes, with no terminator when full, as in "FK13", so the
            // comparison is bounded.
            if (std::strncmp(xkb->names->keys[code].name, name, XkbKeyNameLength) == 0) {
                found = static_cast<KeyCode>(code);
                break;
            }
        }
    }
    XkbFreeKeyboard(xkb, 0, True);
    return found;
}

// The bit of the first modifier that holds one of `keysyms`, or 0.
unsigned mask_holding(Display* display, const XModifierKeymap* map,
                      std::initializer_list<KeySym> keysyms) {
    // The map is eight rows of `max_keypermod` keycodes: with 4 per row, entry 13 lies in row 3
    // and gives 1 << 3, Mod1Mask. Unused slots hold 0, so a keysym without a keycode must be
    // skipped or it would match one.
    for (KeySym keysym : keysyms) {
        const KeyCode code = XKeysymToKeycode(display, keysym);
        if (code == 0) continue;
        for (int mod = 0; mod < 8; ++mod) {
            for (int i = 0; i < map->max_keypermod; ++i) {
                if (map->modifiermap[mod * map->max_keypermod + i] == code) return 1u << mod;
            }
        }
    }
    return 0;
}

}  // namespace

// Relies on Key listing the digits, then the letters, before all else: Key::C gives XK_a + 2,
// which is XK_c. Whatever is left at the end counts as a function key.
KeySym keysym_for(Key key) {
    const int k = static_cast<int>(key);
    if (key <= Key::d9) return XK_0 + k;
    if (key <= Key::Z) return XK_a + (k - static_cast<int>(Key::A));
    if (key == Key::Space) return XK_space;
    return XK_F1 + (k - static_cast<int>(Key::F1));
}

Result<KeyCode> keycode_for(Display* display, Key key) {
    KeyCode code = XKeysymToKeycode(display, keysym_for(key));
    // A layout may put another keysym on a function key, but its XKB name can still find it. F13
    // is offset 12, plus 1, so "FK13".
    if (code == 0 && is_function_key(key)) {
        char name[8];
        std::snprintf(name, sizeof name, "FK%02d",
                      static_cast<int>(key) - static_cast<int>(Key::F1) + 1);
        code = keycode_by_xkb_name(display, name);
    }
    if (code == 0)
        return fail("the key " + hotkey_text(Hotkey{{}, key}) + " is not on this keyboard");
    return code;
}

ModifierMasks read_modifier_masks(Display* display) {
    ModifierMasks masks;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (map == nullptr) return masks;
    if (unsigned alt = mask_holding(display, map, {XK_Alt_L, XK_Alt_R, XK_Meta_L}); alt != 0)
        masks.alt = alt;
    if (unsigned win = mask_holding(display, map, {XK_Super_L, XK_Super_R}); win != 0)
        masks.win = win;
    // Stays 0 without a NumLock key; `lock_variants` then folds its four combinations into two.
    masks.num_lock = mask_holding(display, map, {XK_Num_Lock});
    XFreeModifiermap(map);
    return masks;
}

unsigned modifier_state(const Modifiers& modifiers, const ModifierMasks& masks) {
    unsigned state = 0;
    if (modifiers.ctrl) state |= ControlMask;
    if (modifiers.shift) state |= ShiftMask;
    if (modifiers.alt) state |= masks.alt;
    if (modifiers.win) state |= masks.win;
    return state;
}

// The server sends MappingNotify to clients that never asked for it, so even a connection that
// selects no events would pile them up.
void discard_events(Display* display) {
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
    }
}

KeyboardMap KeyboardMap::read(Display* display) {
    KeyboardMap map;
    int min_code = 0, max_code = 0;
    XDisplayKeycodes(display, &min_code, &max_code);
    int per_code = 0;
    KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(min_code),
                                       max_code - min_code + 1, &per_code);
    if (syms == nullptr) return map;
    map.min_code_ = min_code;
    map.per_code_ = per_code;
    map.syms_.assign(syms, syms + static_cast<std::size_t>(max_code - min_code + 1) * per_code);
    XFree(syms);
    return map;
}

// Prefers a key with the keysym in its first column, which needs no Shift, over the first key that
// has it elsewhere. With `min_code_` 8 and 7 columns, index 322 is column 0 of key 8 + 46 = 54.
KeyCode KeyboardMap::key_for(KeySym keysym) const {
    if (per_code_ <= 0) return 0;
    KeyCode any = 0;
    for (std::size_t i = 0; i < syms_.size(); ++i) {
        if (syms_[i] != keysym) continue;
        const auto code = static_cast<KeyCode>(min_code_ + static_cast<int>(i) / per_code_);
        if (i % per_code_ == 0) return code;
        if (any == 0) any = code;
    }
    return any;
}

std::vector<KeyCode> KeyboardMap::keys_for(std::initializer_list<KeySym> keysyms) const {
    std::vector<KeyCode> codes;
    if (per_code_ <= 0) return codes;
    for (std::size_t i = 0; i < syms_.size(); ++i) {
        if (std::find(keysyms.begin(), keysyms.end(), syms_[i]) == keysyms.end()) continue;
        const auto code = static_cast<KeyCode>(min_code_ + static_cast<int>(i) / per_code_);
        // One key's columns lie side by side, so comparing with the last code is enough to avoid
        // duplicates.
        if (codes.empty() || codes.back() != code) codes.push_back(code);
    }
    return codes;
}

}  // namespace pelkora
