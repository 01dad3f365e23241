#pragma once
// What another X client sees of the program: its windows and the key
// combinations it holds. For tests on the virtual desktop.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/eventually.hpp"

namespace pelkora::test {

struct XWindowInfo {
    Window id = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
};

class XProbe {
public:
    // The display named, or $DISPLAY.
    explicit XProbe(const char* display_name = nullptr) : display_(XOpenDisplay(display_name)) {}
    ~XProbe() {
        if (display_) XCloseDisplay(display_);
    }
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;

    bool ok() const { return display_ != nullptr; }
    Display* display() const { return display_; }

    // Top-level client windows (as the window manager lists them) of process `pid`.
    std::vector<XWindowInfo> windows_of(long pid) {
        const Tolerant tolerant(this);
        std::vector<XWindowInfo> out;
        for (Window w : client_list()) {
            if (window_pid(w) != pid) continue;
            out.push_back(info(w));
        }
        return out;
    }

    XWindowInfo info(Window w) {
        const Tolerant tolerant(this);
        XWindowInfo i;
        i.id = w;
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display_, w, &a)) return i;
        Window child = 0;
        XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &i.x, &i.y, &child);
        i.width = a.width;
        i.height = a.height;
        i.viewable = a.map_state == IsViewable;
        return i;
    }

    // True when another client holds every lock variant of the combination:
    // each grab of ours is refused.
    bool held_elsewhere(KeySym key, unsigned modifiers) {
        const KeyCode code = XKeysymToKeycode(display_, key);
        if (code == 0) return false;
        const Tolerant tolerant(this);
        refused_ = false;
        XGrabKey(display_, code, modifiers, DefaultRootWindow(display_), False, GrabModeAsync,
                 GrabModeAsync);
        XSync(display_, False);
        const bool refused = refused_;
        if (!refused) XUngrabKey(display_, code, modifiers, DefaultRootWindow(display_));
        return refused;
    }

    // Holds a combination for this client, as another program would.
    bool grab(KeySym key, unsigned modifiers) {
        const KeyCode code = XKeysymToKeycode(display_, key);
        const Tolerant tolerant(this);
        refused_ = false;
        for (unsigned lock :
             {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
            XGrabKey(display_, code, modifiers | lock, DefaultRootWindow(display_), False,
                     GrabModeAsync, GrabModeAsync);
        XSync(display_, False);
        return !refused_;
    }

    // Any window of process `pid` whose class name is `res_name`, searched
    // through the whole tree (tray icons live inside the tray host).
    std::optional<XWindowInfo> find_by_class(long pid, const std::string& res_name) {
        const Tolerant tolerant(this);
        return find_below(DefaultRootWindow(display_), pid, res_name);
    }

    // A popup of process `pid` (a menu, say) is on screen: a viewable
    // override-redirect top-level window.
    bool popup_shown(long pid) {
        const Tolerant tolerant(this);
        Window root = 0, up = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &up, &children, &count))
            return false;
        bool shown = false;
        for (unsigned i = 0; i < count && !shown; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(display_, children[i], &a) && a.override_redirect &&
                a.map_state == IsViewable && window_pid(children[i]) == pid)
                shown = true;
        }
        if (children) XFree(children);
        return shown;
    }

    // Another client holds the pointer (a screen part being marked does).
    bool pointer_grabbed_elsewhere() {
        const int got = XGrabPointer(display_, DefaultRootWindow(display_), False, 0, GrabModeAsync,
                                     GrabModeAsync, None, None, CurrentTime);
        if (got == GrabSuccess) {
            XUngrabPointer(display_, CurrentTime);
            XSync(display_, False);
        }
        return got == AlreadyGrabbed;
    }

    // Another client holds the keyboard (an open menu does, once it takes
    // keys): our own grab is refused.
    bool keyboard_grabbed_elsewhere() {
        const int got = XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync,
                                      GrabModeAsync, CurrentTime);
        if (got == GrabSuccess) {
            XUngrabKeyboard(display_, CurrentTime);
            XSync(display_, False);
        }
        return got == AlreadyGrabbed;
    }

    // Right-clicks a tray icon until its menu is up and takes keys: a click
    // that lands while the icon is still being embedded opens nothing, and
    // a user clicks again. Keys typed before the menu grabs the keyboard
    // would go to no one.
    bool open_menu(long pid, const XWindowInfo& icon) {
        for (int attempt = 0; attempt < 6; ++attempt) {
            click(icon.x + icon.width / 2, icon.y + icon.height / 2, 3);
            if (!eventually([&] { return popup_shown(pid); }, std::chrono::seconds(5))) continue;
            return eventually([&] { return popup_shown(pid) && keyboard_grabbed_elsewhere(); });
        }
        return false;
    }

    // Real input, as the user would give it.
    void click(int x, int y, unsigned button) {
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display_, button, True, CurrentTime);
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
        XSync(display_, False);
    }
    void tap(KeySym key) {
        const KeyCode code = XKeysymToKeycode(display_, key);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XSync(display_, False);
    }

    // The window's name as the desktop and its screen reader take it
    // (_NET_WM_NAME, UTF-8); empty when it has none.
    std::string wm_name(Window w) {
        const Tolerant tolerant(this);
        const Atom atom = XInternAtom(display_, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, w, atom, 0, 1024, False, utf8, &type, &format, &count,
                               &after, &data) != Success ||
            !data)
            return "";
        std::string out(reinterpret_cast<char*>(data), count);
        XFree(data);
        return out;
    }

    std::optional<std::vector<long>> work_area() {
        auto v = cardinals(DefaultRootWindow(display_), "_NET_WORKAREA");
        if (!v || v->size() < 4) return std::nullopt;
        v->resize(4);
        return v;
    }

private:
    // While open, errors on the probe's connection are recorded or ignored
    // instead of ending the test process: the program's windows and menus
    // come and go between listing them and asking about them.
    class Tolerant {
    public:
        explicit Tolerant(XProbe* probe) : probe_(probe), outer_(current_) {
            current_ = probe;
            previous_ = XSetErrorHandler(&XProbe::on_error);
            if (previous_ != &XProbe::on_error) forward_ = previous_;
        }
        ~Tolerant() {
            XSync(probe_->display_, False);
            XSetErrorHandler(previous_);
            current_ = outer_;
        }
        Tolerant(const Tolerant&) = delete;
        Tolerant& operator=(const Tolerant&) = delete;

    private:
        XProbe* probe_;
        XProbe* outer_;
        XErrorHandler previous_ = nullptr;
    };

    static int on_error(Display* display, XErrorEvent* e) {
        if (current_ && display == current_->display_) {
            if (e->error_code == BadAccess) current_->refused_ = true;
            return 0;
        }
        return forward_ ? forward_(display, e) : 0;
    }

    std::optional<std::vector<long>> cardinals(Window w, const char* name) {
        Atom atom = XInternAtom(display_, name, False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, w, atom, 0, 1024, False, AnyPropertyType, &type, &format,
                               &count, &after, &data) != Success ||
            !data)
            return std::nullopt;
        std::vector<long> out(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        XFree(data);
        return out;
    }

    std::vector<Window> client_list() {
        std::vector<Window> out;
        if (auto v = cardinals(DefaultRootWindow(display_), "_NET_CLIENT_LIST"))
            for (long w : *v) out.push_back(static_cast<Window>(w));
        return out;
    }

    std::optional<XWindowInfo> find_below(Window parent, long pid, const std::string& res_name) {
        Window root = 0, up = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, parent, &root, &up, &children, &count)) return std::nullopt;
        std::optional<XWindowInfo> found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XClassHint hint{};
            if (XGetClassHint(display_, children[i], &hint)) {
                const bool match = hint.res_name && res_name == hint.res_name;
                if (hint.res_name) XFree(hint.res_name);
                if (hint.res_class) XFree(hint.res_class);
                if (match && window_pid(children[i]) == pid) found = info(children[i]);
            }
            if (!found) found = find_below(children[i], pid, res_name);
        }
        if (children) XFree(children);
        return found;
    }

    long window_pid(Window w) {
        auto v = cardinals(w, "_NET_WM_PID");
        return v && !v->empty() ? (*v)[0] : -1;
    }

    Display* display_;
    bool refused_ = false;
    static inline XProbe* current_ = nullptr;
    static inline XErrorHandler forward_ = nullptr;
};

}  // namespace pelkora::test
