/*
 * Lets the user mark a part of one monitor and hands back that part of a picture taken before the
 * marking window appears. pick() works in a fixed order: connect, read the screen, build a bright
 * and a dimmed pixmap, map the window, grab input, then loop over events. The dimmed pixmap is the
 * window's background and the marked part is copied from the bright one, while the result is
 * cropped from the client-side picture. Session holds the connection and what was made on it, so
 * an early return at any stage gives them back. The lambdas in pick() share the drag's two corners
 * and the rectangle last drawn.
 */
#include "platform/linux/x11/x11_region_picker.hpp"

#include <poll.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>

#include "platform/linux/x11/x11_error_trap.hpp"
#include "platform/linux/x11/x11_keys.hpp"
#include "platform/linux/x11/x11_region_pixels.hpp"

namespace pelkora {

namespace {

using namespace std::chrono_literals;

// A key still held from the hotkey that started the pick keeps its passive
// grab until let go; the grab is asked again until then.
constexpr auto kGrabPatience = 3s;
// Nobody at the keyboard: the screen is given back.
constexpr auto kIdleLimit = 120s;
// A press and release closer than this is a click, not a rectangle.
constexpr int kClickSlop = 4;

// The right and bottom edges are exclusive: x + width is the first column outside. A width or
// height of 0 means empty.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// Intersects two rectangles. {-10, 0, 50, 20} clipped to {0, 0, 100, 100} runs from x 0 to 40 and
// gives {0, 0, 40, 20}. Rectangles that do not meet give a size of 0, not a negative one, so
// callers test the size and must not rely on x and y then.
Rect clipped(Rect r, const Rect& to) {
    const int x0 = std::max(r.x, to.x), y0 = std::max(r.y, to.y);
    const int x1 = std::min(r.x + r.width, to.x + to.width);
    const int y1 = std::min(r.y + r.height, to.y + to.height);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// The monitor the pointer is on, in root coordinates; the whole root where
// RandR names none.
Rect pointer_monitor(Display* display, Window root) {
    Window r, child;
    int px = 0, py = 0, wx, wy;
    unsigned mask;
    XQueryPointer(display, root, &r, &child, &px, &py, &wx, &wy, &mask);
    // Also the bounds that a monitor is clipped to: XGetImage on the root fails for a rectangle
    // that reaches outside it.
    Rect whole{0, 0, DisplayWidth(display, DefaultScreen(display)),
               DisplayHeight(display, DefaultScreen(display))};
    int event_base, error_base;
    if (!XRRQueryExtension(display, &event_base, &error_base)) return whole;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    std::optional<Rect> found;
    for (int i = 0; i < count && !found; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        // With exclusive right edges, side-by-side monitors share no column: for widths of 1920, x
        // 1919 is on the first and x 1920 on the second.
        if (px >= m.x && px < m.x + m.width && py >= m.y && py < m.y + m.height)
            found = clipped({m.x, m.y, m.width, m.height}, whole);
    }
    if (monitors) XRRFreeMonitors(monitors);
    return found && found->width > 0 && found->height > 0 ? *found : whole;
}

// The topmost viewable window (a frame, under a reparenting window manager)
// under the point, other than ours; the monitor itself over the bare desktop.
Rect window_under(Display* display, Window root, Window ours, int x, int y, const Rect& monitor) {
    Window r, parent;
    Window* children = nullptr;
    unsigned count = 0;
    Rect found = monitor;
    if (!XQueryTree(display, root, &r, &parent, &children, &count)) return found;
    // XQueryTree lists children from bottom to top, so counting down meets the topmost first. The
    // test before the decrement ends the loop at 0 without wrapping the unsigned index.
    for (unsigned i = count; i-- > 0;) {
        if (children[i] == ours) continue;
        XWindowAttributes a;
        // The window may have been destroyed since the tree was read; it is passed over like one
        // that does not match.
        if (!XGetWindowAttributes(display, children[i], &a)) continue;
        if (a.map_state != IsViewable || a.c_class == InputOnly) continue;
        // The attributes give the border's outer corner but a size without the border: 100 wide
        // with a border of 2 takes 104 columns.
        const Rect w{a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
        if (x < w.x || y < w.y || x >= w.x + w.width || y >= w.y + w.height) continue;
        // A window that covers the whole monitor is the desktop's background.
        const Rect on = clipped(w, monitor);
        // A window that hangs over the edge is cut to its part on this monitor, since there are no
        // pixels for the rest.
        if (on.width > 0 && on.height > 0) found = on;
        break;
    }
    if (children) XFree(children);
    return found;
}

// What the pick holds on the server, given back however it ends.
struct Session {
    // The destructor releases what is set and skips what is still 0 or null, so it fits an exit at
    // any step of pick(). The connection is closed last because the other releases are requests on
    // it.
    Display* display = nullptr;
    Window window = 0;
    Pixmap dim = 0;
    Pixmap bright = 0;
    Cursor cursor = 0;
    GC gc = nullptr;
    GC frame = nullptr;
    XImage* image = nullptr;
    ~Session() {
        if (!display) return;
        XUngrabPointer(display, CurrentTime);
        XUngrabKeyboard(display, CurrentTime);
        if (window) XDestroyWindow(display, window);
        if (dim) XFreePixmap(display, dim);
        if (bright) XFreePixmap(display, bright);
        if (cursor) XFreeCursor(display, cursor);
        if (gc) XFreeGC(display, gc);
        if (frame) XFreeGC(display, frame);
        if (image) XDestroyImage(image);
        XSync(display, False);
        XCloseDisplay(display);
    }
};

// A hotkey translated to this keyboard. A code of 0 means the keyboard has no such key, and the
// event loop skips the entry.
struct KeyOf {
    KeyCode code = 0;
    unsigned state = 0;
};

// Tries both grabs every 10 ms until both are held. One that succeeded is kept while the other is
// retried, so on false one may still be held; ~Session lets it go. The clock is read after the
// attempt, so at least one attempt is made.
bool grab_input(Display* display, Window window, Cursor cursor) {
    const auto until = std::chrono::steady_clock::now() + kGrabPatience;
    bool pointer = false, keyboard = false;
    while (true) {
        if (!pointer)
            pointer =
                XGrabPointer(display, window, False,
                             ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                             GrabModeAsync, window, cursor, CurrentTime) == GrabSuccess;
        if (!keyboard)
            keyboard = XGrabKeyboard(display, window, False, GrabModeAsync, GrabModeAsync,
                                     CurrentTime) == GrabSuccess;
        if (pointer && keyboard) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
}

// Waits for the next event, or false once nobody has done anything for long.
bool next_event(Display* display, XEvent& event) {
    // The limit starts afresh on each call, so any event that arrives, even mere pointer movement,
    // restarts the wait.
    const auto until = std::chrono::steady_clock::now() + kIdleLimit;
    while (XPending(display) == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left <= 0ms) return false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        // poll's result is not needed: after a timeout, a signal or new data the loop asks
        // XPending again and works out the time left.
        poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    }
    XNextEvent(display, &event);
    return true;
}

}  // namespace

X11RegionPicker::X11RegionPicker(std::string display_name)
    : display_name_(std::move(display_name)) {}

// Fails when the set-up cannot be done. Escape, the right button, an empty rectangle and the idle
// limit are a RegionCancelled result, not an error. A RegionPicked carries the index into
// `hotkeys` of the one pressed, or nothing when the mouse button ended the pick.
Result<RegionOutcome> X11RegionPicker::pick(const std::vector<Hotkey>& hotkeys) {
    Session s;
    s.display = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
    if (!s.display) return fail("nepavyko prisijungti prie ekrano");
    Display* display = s.display;
    // Windows of other clients may vanish while we look at them.
    quiet_x_errors(display);
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const Rect monitor = pointer_monitor(display, root);

    // Must come before the window is mapped, or the picture would show the marking window itself.
    s.image = XGetImage(display, root, monitor.x, monitor.y, static_cast<unsigned>(monitor.width),
                        static_cast<unsigned>(monitor.height), AllPlanes, ZPixmap);
    if (!s.image) return fail("nepavyko nuskaityti ekrano vaizdo");
    // This copy has to be taken before dim_ximage() darkens the same image in place; the result is
    // cropped from it.
    Picture screen_picture = picture_from_ximage(*s.image);
    if (screen_picture.width == 0) return fail("nepažįstamas ekrano spalvų formatas");

    const int depth = DefaultDepth(display, screen);
    s.gc = XCreateGC(display, root, 0, nullptr);
    s.bright = XCreatePixmap(display, root, static_cast<unsigned>(monitor.width),
                             static_cast<unsigned>(monitor.height), static_cast<unsigned>(depth));
    // Sent before the dimming below, so this pixmap keeps the full brightness; the same image then
    // supplies the dimmed one.
    XPutImage(display, s.bright, s.gc, s.image, 0, 0, 0, 0, static_cast<unsigned>(monitor.width),
              static_cast<unsigned>(monitor.height));
    dim_ximage(*s.image);
    s.dim = XCreatePixmap(display, root, static_cast<unsigned>(monitor.width),
                          static_cast<unsigned>(monitor.height), static_cast<unsigned>(depth));
    XPutImage(display, s.dim, s.gc, s.image, 0, 0, 0, 0, static_cast<unsigned>(monitor.width),
              static_cast<unsigned>(monitor.height));
    XDestroyImage(s.image);
    // ~Session destroys a non-null image, so leaving the pointer set would free it twice.
    s.image = nullptr;

    XSetWindowAttributes attributes{};
    // Keeps the window manager from moving, framing or resizing the window, so window coordinates
    // stay equal to picture coordinates.
    attributes.override_redirect = True;
    // The server paints this background by itself on exposure and on XClearArea, so erasing a
    // marking needs no pixels from here.
    attributes.background_pixmap = s.dim;
    attributes.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | ButtonPressMask |
                            ButtonReleaseMask | PointerMotionMask;
    s.window =
        XCreateWindow(display, root, monitor.x, monitor.y, static_cast<unsigned>(monitor.width),
                      static_cast<unsigned>(monitor.height), 0, depth, InputOutput,
                      DefaultVisual(display, screen),
                      CWOverrideRedirect | CWBackPixmap | CWEventMask, &attributes);
    XStoreName(display, s.window, "Pelkora: ekrano sritis");
    s.cursor = XCreateFontCursor(display, XC_crosshair);
    XDefineCursor(display, s.window, s.cursor);
    XGCValues frame_values{};
    frame_values.foreground = WhitePixel(display, screen);
    frame_values.line_width = 2;
    s.frame = XCreateGC(display, s.window, GCForeground | GCLineWidth, &frame_values);
    XMapRaised(display, s.window);
    // The server has to have mapped the window before the grabs, which fail on a window that is
    // not viewable.
    XSync(display, False);

    if (!grab_input(display, s.window, s.cursor))
        return fail("pelę ar klaviatūrą laiko kita programa: ekrano srities pažymėti nepavyko");

    const ModifierMasks masks = read_modifier_masks(display);
    // CapsLock and NumLock are left out, so a lock that is on does not stop a hotkey from
    // matching.
    const unsigned held_mask = ShiftMask | ControlMask | masks.alt | masks.win;
    std::vector<KeyOf> keys;
    for (const Hotkey& hotkey : hotkeys) {
        const auto code = keycode_for(display, hotkey.key);
        // A hotkey without a key still gets an entry, because the index in `keys` is returned as
        // the index in `hotkeys`.
        keys.push_back({code ? *code : KeyCode(0), modifier_state(hotkey.modifiers, masks)});
    }

    bool dragging = false;
    // ax and ay are where the button went down, cx and cy where the pointer is now.
    int ax = 0, ay = 0, cx = 0, cy = 0;  // window coordinates
    std::optional<Rect> shown;
    // Works for a drag in any direction: from (200, 150) to (50, 100) it gives {50, 100, 150, 50}.
    const auto marked = [&] {
        return Rect{std::min(ax, cx), std::min(ay, cy), std::abs(cx - ax), std::abs(cy - ay)};
    };
    // Wipes the old rectangle back to the dimmed background, then paints the new one. The wiped
    // area reaches 2 pixels further on each side to take the frame along: for x 100 and width 50
    // it starts at 98 and is 54 wide.
    const auto draw = [&](std::optional<Rect> now) {
        if (shown)
            XClearArea(display, s.window, shown->x - 2, shown->y - 2,
                       static_cast<unsigned>(shown->width + 4),
                       static_cast<unsigned>(shown->height + 4), False);
        if (now && now->width > 0 && now->height > 0) {
            // Source and target positions are the same because the pixmap and the window both
            // start at the monitor's corner.
            XCopyArea(display, s.bright, s.window, s.gc, now->x, now->y,
                      static_cast<unsigned>(now->width), static_cast<unsigned>(now->height), now->x,
                      now->y);
            XDrawRectangle(display, s.window, s.frame, now->x - 1, now->y - 1,
                           static_cast<unsigned>(now->width + 1),
                           static_cast<unsigned>(now->height + 1));
        }
        shown = now;
        XFlush(display);
    };
    // The part in monitor coordinates: the rectangle drawn, else the window
    // under the pointer.
    const auto chosen = [&](int x, int y) -> Rect {
        const Rect local{0, 0, monitor.width, monitor.height};
        // Distance on one axis is enough. A drag of 3 by 3 is a click and takes the window under
        // it; one of 40 by 0 counts as a rectangle and, having no height, is cancelled in
        // picked().
        if (dragging && (std::abs(cx - ax) >= kClickSlop || std::abs(cy - ay) >= kClickSlop))
            return clipped(marked(), local);
        // window_under() works in root coordinates, hence the monitor's corner is added here and
        // taken off again below.
        Rect w = window_under(display, root, s.window, monitor.x + x, monitor.y + y, monitor);
        return {w.x - monitor.x, w.y - monitor.y, w.width, w.height};
    };
    const auto picked = [&](Rect r, std::optional<std::size_t> hotkey) -> Result<RegionOutcome> {
        if (r.width <= 0 || r.height <= 0) return RegionOutcome(RegionCancelled{});
        return RegionOutcome(
            RegionPicked{crop(screen_picture, r.x, r.y, r.width, r.height), hotkey});
    };

    int px = 0, py = 0;  // the pointer, for a hotkey pressed before any drag
    {
        Window r, child;
        int rx, ry;
        unsigned mask;
        if (XQueryPointer(display, s.window, &r, &child, &rx, &ry, &px, &py, &mask) == False)
            px = py = 0;
    }
    XEvent event;
    while (next_event(display, event)) {
        switch (event.type) {
            case Expose:
                // count tells how many Expose events still follow, so the redraw waits for the
                // last.
                if (event.xexpose.count == 0 && shown) {
                    const auto again = shown;
                    // The server has already repainted the background; with `shown` empty, draw()
                    // skips the wiping and just paints.
                    shown.reset();
                    draw(again);
                }
                break;
            case ButtonPress:
                if (event.xbutton.button == Button3) return RegionOutcome(RegionCancelled{});
                if (event.xbutton.button != Button1) break;
                dragging = true;
                // Both corners start at the press, so a release without movement has no extent and
                // is treated as a click.
                ax = cx = event.xbutton.x;
                ay = cy = event.xbutton.y;
                break;
            case MotionNotify: {
                // Only the newest position matters.
                while (XCheckTypedWindowEvent(display, s.window, MotionNotify, &event)) {
                }
                // The loop above left the last queued movement in `event`. The position is noted
                // without a drag too, since a hotkey may ask for the window under the pointer.
                px = event.xmotion.x;
                py = event.xmotion.y;
                if (!dragging) break;
                cx = px;
                cy = py;
                draw(marked());
                break;
            }
            case ButtonRelease:
                // A button already down when the grab began can be released here without a press
                // having been seen; that must not end the pick.
                if (event.xbutton.button != Button1 || !dragging) break;
                cx = event.xbutton.x;
                cy = event.xbutton.y;
                return picked(chosen(cx, cy), std::nullopt);
            case KeyPress: {
                // Index 0 is the key's unshifted symbol, so Escape is recognised whatever
                // modifiers are held.
                const KeySym sym = XLookupKeysym(&event.xkey, 0);
                if (sym == XK_Escape) return RegionOutcome(RegionCancelled{});
                const unsigned state = event.xkey.state & held_mask;
                // When two hotkeys have the same key and modifiers, the first in the list wins.
                for (std::size_t i = 0; i < keys.size(); ++i)
                    if (keys[i].code && keys[i].code == event.xkey.keycode &&
                        keys[i].state == state)
                        return picked(chosen(dragging ? cx : px, dragging ? cy : py), i);
                break;
            }
            default:
                break;
        }
    }
    // Reached when next_event() gives up after the idle limit.
    return RegionOutcome(RegionCancelled{});
}

}  // namespace pelkora
