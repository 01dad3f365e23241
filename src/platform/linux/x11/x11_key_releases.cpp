/*
 * Counts raw key releases from the X server on a listening thread and lets other threads wait for
 * the next one. Setup checks XInput and selects the events before the thread starts; from then on
 * the thread alone reads the connection until it is joined. It shares the count and the lost flag
 * with callers under one mutex, and a pipe wakes it for shutdown.
 */
#include "platform/linux/x11/x11_key_releases.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cerrno>

#include "platform/linux/x11/x11_error_trap.hpp"

namespace pelkora {

Result<std::unique_ptr<X11KeyReleases>> X11KeyReleases::start(const std::string& display_name) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (display == nullptr) return fail("cannot open the X display " + display_name);
    const auto give_up = [display](std::string why) {
        XCloseDisplay(display);
        return fail(std::move(why));
    };
    int opcode = 0, event_base = 0, error_base = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event_base, &error_base))
        return give_up("the X server has no XInput extension");
    {
        XErrorTrap trap(display);
        // Raw events reach clients of 2.1 and later even while another
        // client grabs the keyboard, as our own hotkey grab does while the
        // hotkey is held.
        int major = 2, minor = 2;
        // The call overwrites both numbers with what the server supports, so the check below
        // judges the server's major version, not the one asked for.
        const bool answered = XIQueryVersion(display, &major, &minor) == Success;
        if (trap.sync() != Success || !answered || major < 2)
            return give_up("the X server has no XInput 2");
        // One bit per event type: XI_RawKeyRelease is 14, so bit 6 of byte 1 is set.
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
        if (const int error = trap.sync(); error != Success)
            return give_up("the X server refused raw key events: " + x_error_text(display, error));
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return give_up("cannot make a pipe");
    return std::unique_ptr<X11KeyReleases>(new X11KeyReleases(display, opcode, wake[0], wake[1]));
}

// The thread starts in the last initializer, and `thread_` is declared last, so the mutex, the
// count and the descriptors it uses already exist.
X11KeyReleases::X11KeyReleases(_XDisplay* display, int xi_opcode, int wake_read, int wake_write)
    : display_(display),
      xi_opcode_(xi_opcode),
      wake_read_(wake_read),
      wake_write_(wake_write),
      thread_([this] { listen(); }) {}

// The byte ends a poll that has no timeout. The join must come before the closes, because the
// thread uses the pipe and the display until it returns.
X11KeyReleases::~X11KeyReleases() {
    const char stop = 0;
    (void)!write(wake_write_, &stop, 1);
    thread_.join();
    close(wake_read_);
    close(wake_write_);
    XCloseDisplay(display_);
}

std::uint64_t X11KeyReleases::count() {
    const std::lock_guard lock(mutex_);
    return count_;
}

// Callers take count() before they look at the keys: if it gave 5 and a release makes it 6 before
// the wait begins, the wait returns at once. A timeout also answers true.
bool X11KeyReleases::wait(std::uint64_t seen, std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, until, [&] { return count_ != seen || lost_; });
    return !lost_;
}

void X11KeyReleases::listen() {
    for (;;) {
        // Xlib may already hold events it read along with a reply.
        std::uint64_t released = 0;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == GenericEvent && event.xcookie.extension == xi_opcode_ &&
                event.xcookie.evtype == XI_RawKeyRelease)
                ++released;
        }
        if (released > 0) {
            const std::lock_guard lock(mutex_);
            count_ += released;
            changed_.notify_all();
        }
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN | POLLRDHUP, 0},
                         {wake_read_, POLLIN, 0}};
        const int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        // Checked before the connection's state, so a shutdown ends the thread without marking the
        // connection lost.
        if (ready > 0 && fds[1].revents != 0) return;
        // Reading a connection the server has closed would end the process
        // in Xlib's handler; stop listening instead, and waits go back to
        // looking.
        if (ready < 0 || (fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) {
            const std::lock_guard lock(mutex_);
            lost_ = true;
            changed_.notify_all();
            return;
        }
    }
}

}  // namespace pelkora
