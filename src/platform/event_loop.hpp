#pragma once
// The GUI thread's loop. Other threads reach it only through post().

#include <functional>

namespace pelkora {

class EventLoop {
public:
    virtual ~EventLoop() = default;
    // Runs `fn` on the loop's thread, later; safe to call from any thread.
    // Work posted after the loop ended is dropped.
    virtual void post(std::function<void()> fn) = 0;
    // Asks the loop to end with `code`. False when it is not running.
    virtual bool quit(int code) = 0;
};

}  // namespace pelkora
