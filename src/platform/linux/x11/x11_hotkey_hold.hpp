#pragma once
// The key whose press started one of our hotkey grabs, while it is held.
// The X server keeps the keyboard grabbed until that key goes up, whatever
// happens to the modifiers, so a synthetic keystroke sent before then comes
// back to us instead of reaching the user's program. The hotkey facility
// writes it on the event loop; the keyboard reads it on any thread and
// counts the key as held until the server says it is up. Shared by
// reference between the two, and outlives both.

#include <atomic>

namespace pelkora {

class X11HotkeyHold {
public:
    void grabbed(unsigned keycode) { keycode_.store(keycode); }
    // Only the key that started the grab ends it.
    void released(unsigned keycode) {
        unsigned held = keycode;
        keycode_.compare_exchange_strong(held, 0);
    }
    // The grab is gone with the connection that held it.
    void forget() { keycode_.store(0); }
    // 0 while no grab of ours holds the keyboard.
    unsigned keycode() const { return keycode_.load(); }

private:
    std::atomic<unsigned> keycode_{0};
};

}  // namespace pelkora
