#pragma once
// A Wayland connection of its own with one private thread that dispatches it.
// Every request and every event handler runs on that thread: other threads
// hand work over with run() and wait for its result. Besides the display the
// thread watches file descriptors for its users (pipes being written, say),
// each with a deadline, so that no peer can hold it up.

#include <poll.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/linux/wake_queue.hpp"
#include "util/result.hpp"

struct wl_display;

namespace pelkora {

class WaylandConnection {
public:
    using Clock = std::chrono::steady_clock;
    // Called on the thread with the poll events that woke the watch, or 0
    // when its deadline passed first; returns the watch's new deadline, or
    // nullopt to drop the watch (closing the descriptor is the caller's).
    // Watches still there when the connection closes get POLLNVAL once.
    using Watcher = std::function<std::optional<Clock::time_point>(short revents)>;

    // Connects to $WAYLAND_DISPLAY (a name in $XDG_RUNTIME_DIR, or a path);
    // fails without one or when nothing answers there.
    static Result<std::unique_ptr<WaylandConnection>> connect();
    // Stops the thread, then disconnects; the users' objects must be gone.
    ~WaylandConnection();

    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    // For use on the thread only.
    wl_display* display() const { return display_; }
    // The compositor closed the connection or refused a request; every
    // request after that is lost.
    bool lost() const { return lost_; }
    // Sends what is queued and waits until the compositor has handled it,
    // dispatching the events that come back meanwhile.
    Result<void> roundtrip();
    void watch(int fd, short events, Clock::time_point deadline, Watcher watcher);

    // Runs `work` on the thread and returns its result. Never call it from
    // the thread itself.
    template <class Work>
    auto run(Work work) {
        return wake_->call(std::move(work));
    }

private:
    struct Watch {
        int fd;
        short events;
        Clock::time_point deadline;
        Watcher watcher;
    };

    explicit WaylandConnection(wl_display* display);
    void loop();
    bool flush();
    void serve_watches(const std::vector<pollfd>& polled, std::size_t first);
    void note_lost();

    wl_display* display_;
    bool lost_ = false;
    std::unique_ptr<WakeQueue> wake_;
    std::thread thread_;
    std::vector<Watch> watches_;
};

}  // namespace pelkora
