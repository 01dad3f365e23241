#pragma once
// Key releases anywhere on the X display, counted as they happen. A key's
// release goes to the focused program, not to us; XInput 2 raw events reach
// a listener on the root window whatever has the focus or holds a grab.
// Its own connection, read on a thread of its own; any thread may ask.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "util/result.hpp"

// Xlib's display type, declared here so that users of this header do not
// take in Xlib's macros.
struct _XDisplay;

namespace pelkora {

class X11KeyReleases {
public:
    // Opens `display_name` and starts listening; fails when the server has
    // no XInput 2.
    static Result<std::unique_ptr<X11KeyReleases>> start(const std::string& display_name);
    ~X11KeyReleases();

    X11KeyReleases(const X11KeyReleases&) = delete;
    X11KeyReleases& operator=(const X11KeyReleases&) = delete;

    // Key releases seen so far.
    std::uint64_t count();
    // Waits until count() differs from `seen` or `until` passes, and says
    // true; false at once when the connection was lost and nothing more
    // will be counted.
    bool wait(std::uint64_t seen, std::chrono::steady_clock::time_point until);

private:
    X11KeyReleases(_XDisplay* display, int xi_opcode, int wake_read, int wake_write);

    void listen();

    _XDisplay* display_;  // the listening thread's alone once it runs
    int xi_opcode_;
    int wake_read_;
    int wake_write_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t count_ = 0;
    bool lost_ = false;

    std::thread thread_;
};

}  // namespace pelkora
