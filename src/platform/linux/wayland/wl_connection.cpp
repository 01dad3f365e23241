/*
 * Runs one thread that multiplexes the Wayland socket, a wake-up descriptor for work posted by
 * other threads, and the watched descriptors. Each round sends queued requests, polls everything,
 * dispatches compositor events, then serves the watches, and runs posted work last. Once the
 * connection is lost the display drops out of the poll, but watches and posted work go on, so
 * callers get errors instead of hanging.
 */
#include "platform/linux/wayland/wl_connection.hpp"

#include <signal.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace pelkora {

Result<std::unique_ptr<WaylandConnection>> WaylandConnection::connect() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    // Checked here because libwayland would otherwise fall back to a default socket name when the
    // variable is unset.
    if (name == nullptr || *name == '\0')
        return fail("no Wayland display: WAYLAND_DISPLAY is not set");
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr)
        return fail(std::string("cannot connect to the Wayland display ") + name);
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection(display));
    auto wake = WakeQueue::create();
    if (!wake.ok()) return fail("cannot create the Wayland thread's wake-up");
    connection->wake_ = std::move(wake.value());
    WaylandConnection* raw = connection.get();
    // Started last, because loop() uses wake_ from its first round. An earlier failure leaves
    // thread_ unjoinable, which the destructor checks.
    connection->thread_ = std::thread([raw] { raw->loop(); });
    return connection;
}

WaylandConnection::WaylandConnection(wl_display* display) : display_(display) {}

WaylandConnection::~WaylandConnection() {
    if (thread_.joinable()) {
        wake_->stop();
        thread_.join();
    }
    wake_.reset();
    wl_display_disconnect(display_);
}

Result<void> WaylandConnection::roundtrip() {
    if (lost_) return fail("the Wayland connection is lost");
    if (wl_display_roundtrip(display_) < 0) {
        note_lost();
        return fail("the Wayland connection is lost");
    }
    return {};
}

void WaylandConnection::watch(int fd, short events, Clock::time_point deadline, Watcher watcher) {
    watches_.push_back({fd, events, deadline, std::move(watcher)});
}

void WaylandConnection::note_lost() {
    lost_ = true;
}

// False while the socket is full and the rest waits for room.
bool WaylandConnection::flush() {
    if (wl_display_flush(display_) >= 0) return true;
    if (errno == EAGAIN) return false;
    note_lost();
    return true;
}

void WaylandConnection::loop() {
    // A reader that goes away in the middle of a transfer must cost the
    // transfer, not the process: writes to its pipe fail with EPIPE instead.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

    for (;;) {
        bool reading = false;
        if (!lost_) {
            // libwayland refuses to prepare a read while events are still queued, so they are
            // dispatched first. After a successful prepare, each path below must either read or
            // cancel.
            while (wl_display_prepare_read(display_) != 0) {
                if (wl_display_dispatch_pending(display_) < 0) {
                    note_lost();
                    break;
                }
            }
            reading = !lost_;
        }
        const bool all_sent = !reading || flush();
        if (reading && lost_) {
            wl_display_cancel_read(display_);
            reading = false;
        }

        std::vector<pollfd> fds;
        // Slot 0 is the wake-up and slot 1 the display, if it is being read; the watches start at
        // `first`, which is 2 with the display and 1 without.
        fds.push_back({wake_->fd(), POLLIN, 0});
        if (reading)
            fds.push_back({wl_display_get_fd(display_),
                           static_cast<short>(POLLIN | (all_sent ? 0 : POLLOUT)), 0});
        const std::size_t first = fds.size();
        auto deadline = Clock::time_point::max();
        for (const Watch& w : watches_) {
            fds.push_back({w.fd, w.events, 0});
            deadline = std::min(deadline, w.deadline);
        }
        const int ready = poll(fds.data(), fds.size(), poll_timeout(deadline));

        if (reading) {
            // Room to write alone is no reason to read: the read is cancelled and the next round
            // flushes again.
            if (ready > 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
                if (wl_display_read_events(display_) < 0) note_lost();
            } else {
                wl_display_cancel_read(display_);
            }
            if (!lost_ && wl_display_dispatch_pending(display_) < 0) note_lost();
        }
        serve_watches(fds, first);

        if ((fds[0].revents & POLLIN) == 0) continue;
        if (!wake_->run_posted()) {
            // A last call lets each watcher release what it holds, since nothing will poll its
            // descriptor again.
            for (Watch& w : watches_) w.watcher(POLLNVAL);
            watches_.clear();
            return;
        }
    }
}

// `polled` holds the watches as they were before the events were dispatched;
// a watch added since then waits for the next round.
void WaylandConnection::serve_watches(const std::vector<pollfd>& polled, std::size_t first) {
    const auto now = Clock::now();
    std::vector<Watch> current;
    // Swapped out so that a watcher which adds a watch does not disturb this loop; the new one
    // lands in watches_.
    current.swap(watches_);
    for (std::size_t i = 0; i < current.size(); ++i) {
        Watch& w = current[i];
        // New watches are appended, so indexes still match. With first = 2 and two watches polled,
        // `polled` has 4 entries; a third watch looks for entry 4, finds none and is kept
        // untouched.
        const short revents = first + i < polled.size() ? polled[first + i].revents : 0;
        if (revents == 0 && (first + i >= polled.size() || now < w.deadline)) {
            watches_.push_back(std::move(w));
            continue;
        }
        if (const auto next = w.watcher(revents)) {
            w.deadline = *next;
            watches_.push_back(std::move(w));
        }
    }
}

}  // namespace pelkora
