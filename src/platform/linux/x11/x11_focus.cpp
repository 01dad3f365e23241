#include "platform/linux/x11/x11_focus.hpp"

#include <unistd.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/process_owner.hpp"
#include "platform/linux/x11/x11_activation.hpp"
#include "platform/linux/x11/x11_error_trap.hpp"
#include "platform/linux/x11/x11_keys.hpp"

namespace pelkora {

namespace {

// The 32-bit items of a window's property; empty when the window or the
// property is missing or the property has another type.
std::vector<unsigned long> property_items(Display* display, Window window, const char* name,
                                          Atom type) {
    std::vector<unsigned long> items;
    Atom actual_type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom property = XInternAtom(display, name, False);
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual_type, &format,
                           &count, &after, &data) != Success)
        return items;
    if (data != nullptr && actual_type == type && format == 32) {
        // Xlib hands 32-bit items over as longs.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        items.assign(values, values + count);
    }
    if (data != nullptr) XFree(data);
    return items;
}

std::optional<unsigned long> first_item(Display* display, Window window, const char* name,
                                        Atom type) {
    const auto items = property_items(display, window, name, type);
    if (items.empty()) return std::nullopt;
    return items.front();
}

std::string host_name() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace

Result<std::unique_ptr<X11Focus>> X11Focus::create() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return fail("no X display: DISPLAY is not set");
    Display* display = XOpenDisplay(name);
    if (display == nullptr) return fail(std::string("cannot open the X display ") + name);

    Window clock = 0;
    bool has_xres = false;
    {
        const XErrorTrap trap(display);
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        attributes.override_redirect = True;
        clock = XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0, InputOnly,
                              CopyFromParent, CWEventMask | CWOverrideRedirect, &attributes);
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        // Client ids (with the process) came with version 1.2.
        has_xres = XResQueryExtension(display, &event_base, &error_base) == True &&
                   XResQueryVersion(display, &major, &minor) != 0 &&
                   (major > 1 || (major == 1 && minor >= 2));
    }
    return std::unique_ptr<X11Focus>(new X11Focus(display, clock, has_xres));
}

X11Focus::X11Focus(_XDisplay* display, unsigned long clock_window, bool has_xres)
    : display_(display), clock_window_(clock_window), has_xres_(has_xres) {}

X11Focus::~X11Focus() {
    XCloseDisplay(display_);
}

std::optional<ForegroundWindow> X11Focus::foreground() {
    const std::lock_guard lock(mutex_);
    const XErrorTrap trap(display_);
    discard_events(display_);
    const auto window = focused_window();
    if (!window) return std::nullopt;
    const auto pid = window_pid(*window);
    return ForegroundWindow{*window, pid && *pid == static_cast<long>(getpid())};
}

void X11Focus::activate(WindowHandle window) {
    if (window == 0) return;
    const std::lock_guard lock(mutex_);
    const XErrorTrap trap(display_);
    discard_events(display_);
    if (window_manager_activates()) {
        const Window active = focused_window().value_or(0);
        send_activation_request(display_, window, server_time(), active);
        return;
    }
    // No window manager to ask: do what it would have done.
    XRaiseWindow(display_, window);
    XSetInputFocus(display_, window, RevertToParent, server_time());
    XFlush(display_);
}

bool X11Focus::paste_target_refused() {
    std::optional<long> pid;
    {
        const std::lock_guard lock(mutex_);
        const XErrorTrap trap(display_);
        discard_events(display_);
        const auto window = focused_window();
        if (!window) return false;
        pid = window_pid(*window);
    }
    if (!pid) return true;
    const auto owner = process_owner(static_cast<pid_t>(*pid));
    if (!owner) return true;
    const uid_t us = geteuid();
    return owner->real != us || owner->effective != us;
}

bool X11Focus::window_manager_activates() {
    const Window root = DefaultRootWindow(display_);
    // A window manager that died leaves its root properties behind; its
    // check window, which names itself, goes with it.
    const auto check = first_item(display_, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (!check || *check == 0) return false;
    if (first_item(display_, *check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) != check) return false;
    const Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    const auto supported = property_items(display_, root, "_NET_SUPPORTED", XA_ATOM);
    return std::find(supported.begin(), supported.end(), active) != supported.end();
}

std::optional<unsigned long> X11Focus::focused_window() {
    const Window root = DefaultRootWindow(display_);
    if (window_manager_activates()) {
        const auto active = first_item(display_, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
        if (!active || *active == 0) return std::nullopt;
        // Openbox leaves the property naming a window that was destroyed
        // while it had the focus, when no other window takes it over.
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, *active, &attributes) == 0 ||
            attributes.map_state != IsViewable)
            return std::nullopt;
        return active;
    }
    // Without one, the top-level window that holds the input focus.
    Window window = 0;
    int revert = 0;
    XGetInputFocus(display_, &window, &revert);
    if (window == None || window == PointerRoot) return std::nullopt;
    while (window != root) {
        Window window_root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, window, &window_root, &parent, &children, &count) == 0)
            return std::nullopt;
        if (children != nullptr) XFree(children);
        if (parent == root) return window;
        window = parent;
    }
    return std::nullopt;
}

unsigned long X11Focus::server_time() {
    // Appending nothing to a property still changes it; the notification
    // carries the server's time.
    const Atom stamp = XInternAtom(display_, "PELKORA_TIMESTAMP", False);
    XChangeProperty(display_, clock_window_, stamp, XA_CARDINAL, 32, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(display_, clock_window_, PropertyChangeMask, &event);
    return event.xproperty.time;
}

std::optional<long> X11Focus::window_pid(unsigned long window) {
    // The server's record first: any client may write any _NET_WM_PID, on
    // its own windows or on another program's, our process id included.
    if (auto pid = server_pid(window)) return pid;
    return claimed_pid(window);
}

std::optional<long> X11Focus::claimed_pid(unsigned long window) {
    const auto pid = first_item(display_, window, "_NET_WM_PID", XA_CARDINAL);
    if (!pid || *pid == 0) return std::nullopt;
    // A process id means something only for a client that says it runs on
    // this machine; one that names no machine may run anywhere.
    XTextProperty machine{};
    if (XGetWMClientMachine(display_, window, &machine) == 0 || machine.value == nullptr)
        return std::nullopt;
    const std::string name(reinterpret_cast<const char*>(machine.value), machine.nitems);
    XFree(machine.value);
    if (name.empty() || name != host_name()) return std::nullopt;
    return static_cast<long>(*pid);
}

std::optional<long> X11Focus::server_pid(unsigned long window) {
    if (!has_xres_) return std::nullopt;
    XResClientIdSpec client{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    if (XResQueryClientIds(display_, 1, &client, &count, &ids) != Success) return std::nullopt;
    std::optional<long> pid;
    for (long i = 0; i < count && !pid; ++i) {
        const pid_t found = XResGetClientPid(&ids[i]);
        if (found > 0) pid = found;
    }
    XResClientIdsDestroy(count, ids);
    return pid;
}

}  // namespace pelkora
