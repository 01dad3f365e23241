#include "app/exit_clipboard.hpp"

#include <thread>

namespace pelkora {

std::unique_lock<std::mutex> close_clipboard_for_exit(AppState& state,
                                                      std::chrono::milliseconds limit) {
    using namespace std::chrono_literals;
    // Captures and pastes hold the lock from before they touch the clipboard
    // until it is the user's again; each ends within a few seconds.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(state.capture_lock, std::try_to_lock);
    while (!lock.owns_lock() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        (void)lock.try_lock();
    }
    return lock;
}

}  // namespace pelkora
