#pragma once
// "The user's program" for benchmarks on the X display: a focused window that
// takes the clipboard the moment Ctrl+C reaches it and serves UTF8_STRING
// from then on, noting when the keystroke arrived and when it owned the
// clipboard (its own copy time).

#include <poll.h>
#include <unistd.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace pelkora {

class Copier {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr const char* kSelection = "Greitai nukopijuotas tekstas.";

    Copier() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        window_ =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 10, 10, 200, 100, 0, 0, 0);
        XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask | FocusChangeMask);
        XMapRaised(display_, window_);
        XSync(display_, False);
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        utf8_ = XInternAtom(display_, "UTF8_STRING", False);
        targets_ = XInternAtom(display_, "TARGETS", False);
        c_ = XKeysymToKeycode(display_, XK_c);
        if (pipe(stop_) != 0) return;
        thread_ = std::thread([this] { loop(); });
    }
    ~Copier() {
        if (thread_.joinable()) {
            (void)!write(stop_[1], "x", 1);
            thread_.join();
        }
        if (display_) XCloseDisplay(display_);
    }
    bool ok() const { return display_ && thread_.joinable(); }

    void focus() {
        std::lock_guard lock(mutex_);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    // Through the window manager, as a click on the window would: a window of
    // the program under test that is on screen may otherwise take the focus back.
    void activate() {
        std::lock_guard lock(mutex_);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window_;
        e.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;  // from a pager: always honoured
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, DefaultRootWindow(display_), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    // When the last Ctrl+C reached the program and when it had the clipboard.
    std::pair<Clock::time_point, Clock::time_point> last_copy() {
        std::lock_guard lock(mutex_);
        return {key_at_, owned_at_};
    }

private:
    void loop() {
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_[0], POLLIN, 0}};
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                while (XPending(display_)) {
                    XEvent e;
                    XNextEvent(display_, &e);
                    handle(e);
                }
            }
            if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) return;
        }
    }
    void handle(XEvent& e) {
        if (e.type == KeyPress && e.xkey.keycode == c_ && (e.xkey.state & ControlMask)) {
            key_at_ = Clock::now();
            XSetSelectionOwner(display_, clipboard_, window_, e.xkey.time);
            XFlush(display_);
            owned_at_ = Clock::now();
        } else if (e.type == SelectionRequest) {
            XSelectionRequestEvent& r = e.xselectionrequest;
            XSelectionEvent reply{};
            reply.type = SelectionNotify;
            reply.requestor = r.requestor;
            reply.selection = r.selection;
            reply.target = r.target;
            reply.time = r.time;
            reply.property = r.property ? r.property : r.target;
            if (r.target == utf8_) {
                XChangeProperty(display_, r.requestor, reply.property, utf8_, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(kSelection),
                                std::strlen(kSelection));
            } else if (r.target == targets_) {
                Atom list[] = {targets_, utf8_};
                XChangeProperty(display_, r.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(list), 2);
            } else {
                reply.property = None;
            }
            XSendEvent(display_, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
            XFlush(display_);
        }
    }

    Display* display_;
    Window window_ = 0;
    Atom clipboard_ = 0, utf8_ = 0, targets_ = 0;
    KeyCode c_ = 0;
    int stop_[2] = {-1, -1};
    std::mutex mutex_;
    Clock::time_point key_at_{}, owned_at_{};
    std::thread thread_;
};

}  // namespace pelkora
