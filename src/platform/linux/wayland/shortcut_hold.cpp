/*
 * Keeps a set of the ids that are down and a count of releases, both behind one mutex. A waiter
 * reads releases() first and hands the number to wait_release(), which returns at once if the
 * count has moved since, so a release between the two calls is not missed.
 */
#include "platform/linux/wayland/shortcut_hold.hpp"

namespace pelkora {

bool ShortcutHold::press(const std::string& id) {
    const std::lock_guard lock(mutex_);
    return down_.insert(id).second;
}

void ShortcutHold::release(const std::string& id) {
    {
        const std::lock_guard lock(mutex_);
        // An id that is not down leaves the count alone, so waiters are not woken for it.
        if (down_.erase(id) == 0) return;
        ++releases_;
    }
    changed_.notify_all();
}

void ShortcutHold::release_all() {
    {
        const std::lock_guard lock(mutex_);
        if (down_.empty()) return;
        down_.clear();
        ++releases_;
    }
    changed_.notify_all();
}

bool ShortcutHold::held() const {
    const std::lock_guard lock(mutex_);
    return !down_.empty();
}

std::uint64_t ShortcutHold::releases() const {
    const std::lock_guard lock(mutex_);
    return releases_;
}

bool ShortcutHold::wait_release(std::uint64_t seen,
                                std::chrono::steady_clock::time_point until) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, until, [&] { return releases_ != seen; });
}

}  // namespace pelkora
