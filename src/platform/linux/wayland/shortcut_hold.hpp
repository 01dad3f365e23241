#pragma once
// Which portal shortcuts are held down right now, as the shortcut facility
// learns it from the desktop (a press, then its release). The keyboard has
// no other view of the user's modifier keys on such a desktop, so it reads
// this instead: the combination that started a capture counts as "modifiers
// down" until the desktop says it was let go. Shared by reference between
// the two; any thread may call it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

namespace pelkora {

class ShortcutHold {
public:
    // False when the shortcut was already down (a repeat).
    bool press(const std::string& id);
    void release(const std::string& id);
    // Every shortcut let go, for instance when the session that held them ends.
    void release_all();

    bool held() const;
    // Counts releases; the wait returns true once the count passes `seen`.
    std::uint64_t releases() const;
    bool wait_release(std::uint64_t seen, std::chrono::steady_clock::time_point until) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::set<std::string> down_;
    std::uint64_t releases_ = 0;
};

}  // namespace pelkora
