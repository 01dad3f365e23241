#pragma once

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace pelkora {

enum class Key {
    // digits and letters keep their order so arithmetic on them is safe
    d0,
    d1,
    d2,
    d3,
    d4,
    d5,
    d6,
    d7,
    d8,
    d9,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Space,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    F13,
    F14,
    F15,
    F16,
    F17,
    F18,
    F19,
    F20,
    F21,
    F22,
    F23,
    F24,
};

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool win = false;
    bool operator==(const Modifiers&) const = default;
};

struct Hotkey {
    Modifiers modifiers;
    Key key = Key::Space;
    bool operator==(const Hotkey&) const = default;
};

// Accelerator text ("Ctrl+Shift+1") to a hotkey; the error is
// "netinkamas klavišas: " followed by the text as received.
Result<Hotkey> parse_hotkey(std::string_view text);

// Canonical text: modifiers in the order Ctrl, Shift, Alt, Win, then the key.
std::string hotkey_text(const Hotkey& hotkey);

}  // namespace pelkora
