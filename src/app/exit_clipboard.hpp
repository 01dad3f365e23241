#pragma once
// Quitting while a capture or a paste has the clipboard must not take the
// user's content with it.

#include <chrono>
#include <mutex>

#include "app/app_state.hpp"

namespace pelkora {

// Waits, up to `limit`, for the capture or paste under way to put the user's
// clipboard back, and keeps any later one from touching it: the lock it
// returns is meant to be held until the process ends. Not owned when the
// limit passed first.
std::unique_lock<std::mutex> close_clipboard_for_exit(AppState& state,
                                                      std::chrono::milliseconds limit);

}  // namespace pelkora
