#pragma once
// The keyboard as the selection capture and the paste-back use it: the state
// of the modifier keys, and synthetic keys sent to the focused program.
// Callable from any thread.

#include <chrono>
#include <cstdint>

#include "util/result.hpp"

namespace pelkora {

class Keyboard {
public:
    virtual ~Keyboard() = default;
    // True while a key is down that must be let go before a synthetic
    // keystroke goes: Control, Shift, Alt or either Super key, and on X11
    // also the key that started our hotkey's grab (the digit, Space), since
    // until it is up the server hands every key to us, not to the program;
    // once it is the only key down, the grab is ended for it, and it counts
    // as held only until then. The capture and the paste wait for this to
    // turn false.
    virtual bool modifiers_down() = 0;
    // Control down, C down, C up, Control up, in one go.
    virtual Result<void> send_copy() = 0;
    // Control down, V down, V up, Control up, in one go.
    virtual Result<void> send_paste() = 0;
    // A synthetic release of Alt before the focus is handed over.
    virtual void release_alt() = 0;

    // A number that changes whenever a key is released, and a wait for that
    // change, so that a wait for the user to let go wakes at once. A
    // keyboard that cannot tell answers false and the caller sleeps.
    virtual std::uint64_t releases() { return 0; }
    virtual bool wait_release(std::uint64_t seen, std::chrono::steady_clock::time_point until) {
        (void)seen;
        (void)until;
        return false;
    }
    // A keyboard that cannot see the user's keys at all (a Wayland desktop
    // that offers no key state) gives how long a shortcut's keys are taken to
    // stay down after it fired; the capture then waits that long instead of
    // watching them. Zero where the keys can be seen.
    virtual std::chrono::milliseconds unseen_release_wait() const {
        return std::chrono::milliseconds(0);
    }
};

}  // namespace pelkora
