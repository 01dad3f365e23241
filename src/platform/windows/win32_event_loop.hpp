#pragma once
// The event loop as the UI thread's message loop. Work from other threads
// travels in a queue of our own; one message to a message-only window wakes
// the loop for everything queued since.

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/event_loop.hpp"
#include "util/result.hpp"

namespace pelkora {

class Win32EventLoop final : public EventLoop {
public:
    // Makes the window on the calling thread, which must be the one that
    // calls run().
    static Result<std::unique_ptr<Win32EventLoop>> create();
    ~Win32EventLoop() override;
    Win32EventLoop(const Win32EventLoop&) = delete;
    Win32EventLoop& operator=(const Win32EventLoop&) = delete;

    void post(std::function<void()> fn) override;
    bool quit(int code) override;

    // Dispatches messages until quit(); returns its code. Work still queued
    // then is dropped, and so is work posted afterwards.
    int run();

private:
    explicit Win32EventLoop(HWND window);
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l);
    void run_queued();

    HWND window_ = nullptr;
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;  // under mutex_
    bool wake_pending_ = false;                // under mutex_: a wake message is on its way
    bool ended_ = false;                       // under mutex_
    std::atomic<bool> running_{false};
};

}  // namespace pelkora
