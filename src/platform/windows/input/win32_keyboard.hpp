#pragma once
// The keyboard through Win32: the modifiers' state from GetAsyncKeyState and
// synthetic keys through SendInput. Stateless, so any thread may call it.

#include "platform/keyboard.hpp"

namespace pelkora {

class Win32Keyboard final : public Keyboard {
public:
    bool modifiers_down() override;
    Result<void> send_copy() override;
    Result<void> send_paste() override;
    void release_alt() override;

    // No event thread tells us of releases: the number is the set of
    // modifiers down, and the wait looks at the keys every 2 ms. Windows may
    // round that sleep up to its timer tick (15.6 ms unless some program
    // asked for finer); the caller's own look every 10 ms stays the ceiling.
    std::uint64_t releases() override;
    bool wait_release(std::uint64_t seen, std::chrono::steady_clock::time_point until) override;
};

}  // namespace pelkora
