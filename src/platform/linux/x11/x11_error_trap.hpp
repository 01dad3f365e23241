#pragma once
// Protocol errors on our own X connections, kept from ending the process.

#include <X11/Xlib.h>

#include <string>

namespace pelkora {

// Xlib reports protocol errors through one process-wide handler whose
// default ends the process. While a trap is open, errors on its connection
// are recorded instead; errors on other connections go on to whichever
// handler was there before ours (GDK's, say). Traps on different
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

// The server's name for an error code, for messages.
std::string x_error_text(Display* display, int code);

}  // namespace pelkora
