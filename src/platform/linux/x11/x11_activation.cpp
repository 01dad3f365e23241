#include "platform/linux/x11/x11_activation.hpp"

namespace pelkora {

namespace {

// EWMH source indication: 2 is a pager or other tool acting for the user.
constexpr long kSourceUserTool = 2;

}  // namespace

void send_activation_request(Display* display, Window window, Time time, Window active) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = kSourceUserTool;
    event.xclient.data.l[1] = static_cast<long>(time);
    event.xclient.data.l[2] = static_cast<long>(active);
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

}  // namespace pelkora
