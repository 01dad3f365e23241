/*
 * Opens its own X connection and window, then serves it from a background thread that sleeps in
 * poll until the X socket or a stop pipe has something to read. A Ctrl+C key press makes the
 * window the clipboard's owner, and later requests from other programs are answered from the PNG
 * held in memory. The test's thread calls in on the same connection, so a mutex covers both the
 * Xlib calls and the copy count once the thread runs.
 */
#pragma once
// A program whose copy leaves only an image on the clipboard, as a browser or
// an image viewer does for a selected image: a focused X window that takes
// the clipboard when Ctrl+C reaches it and offers TARGETS and image/png, no
// text. The PNG is served whole in one property, so it is kept small.

#include <poll.h>
#include <unistd.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <mutex>
#include <string>
#include <thread>

namespace pelkora::test {

class ImageCopier {
public:
    explicit ImageCopier(std::string png) : png_(std::move(png)), display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        window_ =
            XCreateSimpleWindow(display_, DefaultRootWindow(display_), 40, 40, 240, 160, 0, 0, 0);
        XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask | FocusChangeMask);
        XStoreName(display_, window_, "Paveikslėlių žiūryklė");
        XMapRaised(display_, window_);
        XSync(display_, False);
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        png_atom_ = XInternAtom(display_, "image/png", False);
        targets_ = XInternAtom(display_, "TARGETS", False);
        c_ = XKeysymToKeycode(display_, XK_c);
        // On failure the thread is never started, which ok() reports as false, as it does when the
        // display cannot be opened.
        if (pipe(stop_) != 0) return;
        thread_ = std::thread([this] { loop(); });
    }
    ~ImageCopier() {
        // The thread is woken through the pipe and joined first, because its loop still uses the
        // display and the pipe closed below.
        if (thread_.joinable()) {
            (void)!write(stop_[1], "x", 1);
            thread_.join();
        }
        if (display_) XCloseDisplay(display_);
        for (int fd : stop_)
            if (fd >= 0) close(fd);
    }
    ImageCopier(const ImageCopier&) = delete;
    ImageCopier& operator=(const ImageCopier&) = delete;
    bool ok() const { return display_ && thread_.joinable(); }

    // Through the window manager, as a click on the window would.
    void activate() {
        std::lock_guard lock(mutex_);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window_;
        e.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        e.xclient.format = 32;
        // Source 2 marks the request as a direct user action, as from a pager, rather than one
        // from an ordinary application.
        e.xclient.data.l[0] = 2;
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, DefaultRootWindow(display_), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    // The window has the keyboard focus.
    bool focused() {
        std::lock_guard lock(mutex_);
        Window window = 0;
        int revert = 0;
        XGetInputFocus(display_, &window, &revert);
        return window == window_;
    }
    // Counts Ctrl+C presses, not the requests for the data that follow them.
    int copies() {
        std::lock_guard lock(mutex_);
        return copies_;
    }

private:
    void loop() {
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_[0], POLLIN, 0}};
        for (;;) {
            {
                // Held only while events are handled and released before poll, or the test's calls
                // would block for as long as the thread sleeps.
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
        // Modifiers besides Ctrl are ignored, so Ctrl+Shift+C counts as a copy too.
        if (e.type == KeyPress && e.xkey.keycode == c_ && (e.xkey.state & ControlMask)) {
            ++copies_;
            XSetSelectionOwner(display_, clipboard_, window_, e.xkey.time);
            XFlush(display_);
        } else if (e.type == SelectionRequest) {
            XSelectionRequestEvent& r = e.xselectionrequest;
            XSelectionEvent reply{};
            reply.type = SelectionNotify;
            reply.requestor = r.requestor;
            reply.selection = r.selection;
            reply.target = r.target;
            reply.time = r.time;
            // Older clients may name no property; the target's atom then serves as the property
            // name.
            reply.property = r.property ? r.property : r.target;
            if (r.target == png_atom_) {
                XChangeProperty(display_, r.requestor, reply.property, png_atom_, 8,
                                PropModeReplace,
                                reinterpret_cast<const unsigned char*>(png_.data()),
                                static_cast<int>(png_.size()));
            } else if (r.target == targets_) {
                // Format 32 data is passed to Xlib as an array of longs, which Atom matches on
                // 64-bit systems too.
                Atom list[] = {targets_, png_atom_};
                XChangeProperty(display_, r.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(list), 2);
            } else {
                // None tells the requestor that the conversion is refused: asking for UTF8_STRING
                // ends here.
                reply.property = None;
            }
            // Sent after the property is written, so the data is in place when the requestor hears
            // of it.
            XSendEvent(display_, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
            XFlush(display_);
        }
    }

    std::string png_;
    Display* display_;
    Window window_ = 0;
    Atom clipboard_ = 0, png_atom_ = 0, targets_ = 0;
    KeyCode c_ = 0;
    // Stays -1 until the pipe exists, so the destructor closes only real descriptors.
    int stop_[2] = {-1, -1};
    std::mutex mutex_;
    int copies_ = 0;
    std::thread thread_;
};

}  // namespace pelkora::test
