#pragma once
// Protocol errors on our own X connections, kept from ending the process.
//
// Xlib hands every error to one process-wide handler whose default ends the
// process and which GDK swaps in and out on its own thread. Ours never touch
// it: each connection has its own hook, which Xlib asks first, for every
// error code, core and extension alike.

#include <X11/Xlib.h>

#include <string>

namespace pelkora {

// While a trap is open, errors on its connection are recorded instead; with
// none open they take the connection's usual way. Traps on different
// connections may be open on different threads at once; open at most one
// per connection at a time, on the thread that uses it.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    // Waits for the server to handle what was sent, so no error of ours
    // arrives after the trap is gone.
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits until the server has handled every request sent so far; the
    // code of the first error among them, or Success.
    int sync();

private:
    friend struct XErrorTraps;
    Display* display_;
    int error_ = Success;
};

// Drops every error of this connection from now on, trap or none: for a
// connection whose every call checks its own result, where errors come at
// any moment from other clients' windows vanishing while we talk to them.
void quiet_x_errors(Display* display);

// The server's name for an error code, for messages.
std::string x_error_text(Display* display, int code);

}  // namespace pelkora
