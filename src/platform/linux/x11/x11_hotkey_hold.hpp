#pragma once
// The key whose press started one of our hotkey grabs, while it is held.
// The X server keeps the keyboard grabbed until that key goes up, whatever
// happens to the modifiers, so a synthetic keystroke sent before then comes
// back to us instead of reaching the user's program. The hotkey facility
// writes it on the event loop; the keyboard reads it on any thread and
// counts the key as held until the server says it is up, or until the
// facility has ended the grab on the keyboard's asking. Shared by reference
// between the two, and outlives both.

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

namespace pelkora {

class X11HotkeyHold {
public:
    void grabbed(unsigned keycode) { keycode_.store(keycode); }
    // Only the key that started the grab ends it.
    void released(unsigned keycode) {
        unsigned held = keycode;
        keycode_.compare_exchange_strong(held, 0);
    }
    // The grab is gone: with the connection that held it, or ended by us.
    void forget() { keycode_.store(0); }
    // 0 while no grab of ours holds the keyboard.
    unsigned keycode() const { return keycode_.load(); }

    // The facility's way to end the grab while its key is still down, set
    // while the facility lives; it may be called from any thread and only
    // asks, the grab ends later on the event loop (then `forget`).
    void set_ender(std::function<void()> ender) {
        const std::lock_guard lock(mutex_);
        ender_ = std::move(ender);
    }
    // Asks for the grab to end; nothing without a facility.
    void end_grab() {
        const std::lock_guard lock(mutex_);
        if (ender_ && keycode_.load() != 0) ender_();
    }

private:
    std::atomic<unsigned> keycode_{0};
    std::mutex mutex_;
    std::function<void()> ender_;
};

}  // namespace pelkora
