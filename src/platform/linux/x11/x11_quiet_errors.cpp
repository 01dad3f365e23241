#include "platform/linux/x11/x11_quiet_errors.hpp"

#include <X11/Xlib.h>
// Alone in this file: it defines macros such as min and max.
#include <X11/Xlibint.h>

namespace pelkora {

namespace {

// False: the error goes no further.
Bool drop_error(Display*, XErrorEvent*, xError*) {
    return False;
}

}  // namespace

void quiet_x_errors(_XDisplay* display) {
    // The per-connection hook sits before the global handler for every error
    // code, core and extension alike.
    for (int code = 1; code < 256; ++code) XESetWireToError(display, code, &drop_error);
}

}  // namespace pelkora
