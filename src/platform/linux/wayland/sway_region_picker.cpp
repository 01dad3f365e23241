/*
 * Lets the user mark a part of one output: the output is copied, an overlay showing the copy
 * dimmed covers it, and a drag, a click or a hotkey ends the pick with a crop of that first copy.
 * Wayland's listeners note what came in one Session, and the loop in pick() dispatches events,
 * reads those notes, decides and redraws. The set-up is ordered: globals, copy, layer surface, its
 * first configure and the answer, then drawing. Hotkeys come either through the overlay's keyboard
 * or through press_hotkey(), which shares a mutex and an eventfd with the loop. Three units meet
 * here: surface units for the pointer, pixels for copy and overlay, layout units for sway's
 * rectangles.
 */
#include "platform/linux/wayland/sway_region_picker.hpp"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/wayland/sway_ipc.hpp"
#include "values/picture_crop.hpp"
#include "wayland/layer-shell-client.h"
#include "wayland/screencopy-client.h"
#include "wayland/viewporter-client.h"

namespace pelkora {

// Turns a shared-memory image into tightly packed RGBA, top row first. A format other than the two
// tested, a size that is not positive, a short stride or too few bytes gives an empty Picture,
// which pick() knows by its width of 0.
Picture picture_from_shm(std::uint32_t format, int width, int height, int stride, bool y_invert,
                         std::span<const std::uint8_t> bytes) {
    const bool alpha = format == WL_SHM_FORMAT_ARGB8888;
    // A stride above four bytes a pixel is fine, as the row pointer is set anew from the stride
    // for each row and skips the padding; a smaller one would let a row be read past its end.
    if ((!alpha && format != WL_SHM_FORMAT_XRGB8888) || width <= 0 || height <= 0 ||
        stride < width * 4 ||
        bytes.size() < static_cast<std::size_t>(stride) * static_cast<std::size_t>(height))
        return {};
    Picture p{width, height,
              std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        // Inverted images are stored bottom row first: at height 3, rows 0, 1, 2 of the picture
        // come from stored rows 2, 1, 0.
        const std::uint8_t* row =
            bytes.data() + static_cast<std::size_t>(y_invert ? height - 1 - y : y) * stride;
        std::uint8_t* out = p.rgba.data() + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x, row += 4, out += 4) {
            // The fourth byte of XRGB8888 means nothing, so it is not read and the pixel is
            // opaque.
            const std::uint8_t a = alpha ? row[3] : 255;
            // wl_shm's alpha is premultiplied; the picture's is straight.
            const auto straight = [a](std::uint8_t c) -> std::uint8_t {
                if (a == 255) return c;
                // Fully transparent pixels have no colour to recover, and the division below must
                // not see a zero.
                if (a == 0) return 0;
                // Adding a / 2 rounds to the nearest: a stored 64 at alpha 128 gives (16320 + 64)
                // / 128 = 128. A colour above its alpha, which is not valid premultiplied data,
                // would pass 255 and is held there.
                return static_cast<std::uint8_t>(std::min(255, (c * 255 + a / 2) / a));
            };
            out[0] = straight(row[2]);
            out[1] = straight(row[1]);
            out[2] = straight(row[0]);
            out[3] = a;
        }
    }
    return p;
}

namespace {

using namespace std::chrono_literals;

// Nobody at the keyboard: the screen is given back.
constexpr auto kIdleLimit = 120s;
// How long the compositor may take to answer a step of the set-up.
constexpr auto kAnswerLimit = 10s;
// A press and release closer than this (in surface units) is a click.
constexpr double kClickSlop = 4;

// The right and bottom edges are exclusive: x + width is the first column outside. The unit is the
// caller's matter, pixels of the copy while drawing and cropping, layout units for what sway
// reports.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The common part of two rectangles. With x -2 and width 10 against a range from 0 to 100 it gives
// x 0 and width 8; where nothing is shared the size is 0, never negative, so callers can test for
// an empty result.
Rect clipped(Rect r, const Rect& to) {
    const int x0 = std::max(r.x, to.x), y0 = std::max(r.y, to.y);
    const int x1 = std::min(r.x + r.width, to.x + to.width);
    const int y1 = std::min(r.y + r.height, to.y + to.height);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// The name stays empty until the output's name event, and an empty one simply fails to match
// sway's. Session's destructor destroys the proxy.
struct Output {
    wl_output* proxy = nullptr;
    std::string name;
};

// A shared-memory buffer of the compositor's and ours.
struct ShmBuffer {
    wl_buffer* buffer = nullptr;
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    // True from the commit that shows the buffer until the compositor releases it. Its pixels must
    // not be written meanwhile, as the compositor may be reading them.
    bool busy = false;
    ShmBuffer() = default;
    // The release listener holds this object's address and the destructor unmaps its memory, so it
    // can be neither copied nor moved.
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;
    // Copes with a buffer that was never fully made. In pick() the buffers are declared after the
    // Session and so go first, while the display is still connected.
    ~ShmBuffer() {
        if (buffer) wl_buffer_destroy(buffer);
        if (data) munmap(data, size);
    }
};

void on_buffer_release(void* data, wl_buffer*) {
    static_cast<ShmBuffer*>(data)->busy = false;
}
constexpr wl_buffer_listener kBufferListener = {on_buffer_release};

// Creates an anonymous file of stride * height bytes, maps it for us and gives the compositor the
// same memory as a buffer. When it returns false, nothing stays mapped or open.
bool make_buffer(ShmBuffer& b, wl_shm* shm, int width, int height, int stride,
                 std::uint32_t format) {
    b.size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    const int fd = memfd_create("pelkora-region", MFD_CLOEXEC);
    if (fd < 0) return false;
    // A new memfd is empty; without this length the mapping would have no pages behind it and the
    // first write would end in SIGBUS.
    if (ftruncate(fd, static_cast<off_t>(b.size)) != 0) {
        close(fd);
        return false;
    }
    void* mapped = mmap(nullptr, b.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        close(fd);
        return false;
    }
    b.data = static_cast<std::uint8_t*>(mapped);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(b.size));
    b.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, format);
    // The buffer keeps the pool's memory alive for the compositor and our mapping keeps it for us,
    // so neither the pool nor the descriptor is needed any longer.
    wl_shm_pool_destroy(pool);
    close(fd);
    // From here on the listener points at b, which must stay where it is until its destructor has
    // run.
    wl_buffer_add_listener(b.buffer, &kBufferListener, &b);
    return true;
}

// Everything the pick holds on the compositor, given back however it ends.
struct Session {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    zwlr_screencopy_manager_v1* screencopy = nullptr;
    zwlr_layer_shell_v1* layer_shell = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_viewport* viewport = nullptr;
    std::vector<Output> outputs;
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    // The context exists before the seat is bound, because on_keymap() compiles with it. The
    // keymap and the state stay null until the first keymap comes, and are then replaced together
    // so that they always belong to each other.
    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;

    // The copy of the output.
    std::uint32_t format = 0;
    // What the compositor asks the buffer to be; make_buffer() is given these values unchanged.
    int copy_width = 0, copy_height = 0, copy_stride = 0;
    bool y_invert = false;
    bool copy_ready = false, copy_failed = false, copy_described = false;

    // The overlay: its size in surface units once configured.
    int surface_width = 0, surface_height = 0;
    // The serial of the latest configure, which the answer to the compositor must name.
    std::uint32_t configure_serial = 0;
    bool configured = false, closed = false;
    bool acked = false;  // the first configure has been answered

    // Input as it comes.
    double px = 0, py = 0;
    // Set by a left press and not cleared again, since the release that follows ends the pick.
    bool dragging = false;
    // Where the left button went down, in surface units; px and py hold the opposite corner.
    double ax = 0, ay = 0;
    bool released = false, cancelled = false;
    bool input = false;  // something came since the loop last looked
    // An index into `hotkeys`, set when the overlay's own keyboard saw the combination.
    std::optional<std::size_t> hotkey_pressed;
    // Borrowed from pick()'s caller, and set before the first dispatch, as on_key() follows it
    // without a null test.
    const std::vector<Hotkey>* hotkeys = nullptr;

    // Runs on each way out of pick(). Objects go before those they were made from: the viewport
    // and the layer surface before the surface, the surface before the compositor.
    ~Session() {
        if (state) xkb_state_unref(state);
        if (keymap) xkb_keymap_unref(keymap);
        if (xkb) xkb_context_unref(xkb);
        if (!display) return;
        if (viewport) wp_viewport_destroy(viewport);
        if (viewporter) wp_viewporter_destroy(viewporter);
        if (layer) zwlr_layer_surface_v1_destroy(layer);
        if (surface) wl_surface_destroy(surface);
        if (pointer) wl_pointer_release(pointer);
        if (keyboard) wl_keyboard_release(keyboard);
        for (auto& o : outputs) wl_output_destroy(o.proxy);
        if (screencopy) zwlr_screencopy_manager_v1_destroy(screencopy);
        // Bound at version 1, where the protocol has no destroy request for it yet, so just our
        // side of the object is freed.
        if (layer_shell) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(layer_shell));
        if (seat) wl_seat_destroy(seat);
        if (shm) wl_shm_destroy(shm);
        if (compositor) wl_compositor_destroy(compositor);
        if (registry) wl_registry_destroy(registry);
        // Waits until the compositor has worked through the requests above, so the overlay's
        // removal is handled before pick() returns.
        wl_display_roundtrip(display);
        wl_display_disconnect(display);
    }
};

// ---- the globals

void on_output_geometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                        const char*, int32_t) {}
void on_output_mode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void on_output_done(void*, wl_output*) {}
void on_output_scale(void*, wl_output*, int32_t) {}
// Comes during pick()'s second round trip, as the outputs are bound in the first. The proxy is the
// key, since the event does not say which entry it belongs to.
void on_output_name(void* data, wl_output* output, const char* name) {
    auto* s = static_cast<Session*>(data);
    for (auto& o : s->outputs)
        if (o.proxy == output) o.name = name;
}
void on_output_description(void*, wl_output*, const char*) {}
// The entries stand in the protocol's event order. The empty handlers are needed: libwayland
// aborts when an event arrives whose entry is null.
constexpr wl_output_listener kOutputListener = {on_output_geometry, on_output_mode,
                                                on_output_done,     on_output_scale,
                                                on_output_name,     on_output_description};

// ---- input

void on_pointer_enter(void* data, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t x, wl_fixed_t y) {
    // Entering already carries a position, so a press that comes before any motion still starts at
    // the right place.
    auto* s = static_cast<Session*>(data);
    s->px = wl_fixed_to_double(x);
    s->py = wl_fixed_to_double(y);
    s->input = true;
}
void on_pointer_leave(void*, wl_pointer*, uint32_t, wl_surface*) {}
void on_pointer_motion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    auto* s = static_cast<Session*>(data);
    s->px = wl_fixed_to_double(x);
    s->py = wl_fixed_to_double(y);
    s->input = true;
}
void on_pointer_button(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button,
                       uint32_t state) {
    auto* s = static_cast<Session*>(data);
    const bool down = state == WL_POINTER_BUTTON_STATE_PRESSED;
    s->input = true;
    // The right button cancels on its press, even in the middle of a drag.
    if (button == BTN_RIGHT && down) s->cancelled = true;
    if (button != BTN_LEFT) return;
    if (down) {
        s->dragging = true;
        s->ax = s->px;
        s->ay = s->py;
    } else if (s->dragging) {
        // A release counts after a press seen here; letting go of a button held since before the
        // overlay appeared does not end the pick.
        s->released = true;
    }
}
void on_pointer_axis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void on_pointer_frame(void*, wl_pointer*) {}
void on_pointer_axis_source(void*, wl_pointer*, uint32_t) {}
void on_pointer_axis_stop(void*, wl_pointer*, uint32_t, uint32_t) {}
void on_pointer_axis_discrete(void*, wl_pointer*, uint32_t, int32_t) {}
void on_pointer_axis_value120(void*, wl_pointer*, uint32_t, int32_t) {}
constexpr wl_pointer_listener kPointerListener = {
    on_pointer_enter,         on_pointer_leave,        on_pointer_motion,      on_pointer_button,
    on_pointer_axis,          on_pointer_frame,        on_pointer_axis_source, on_pointer_axis_stop,
    on_pointer_axis_discrete, on_pointer_axis_value120};

// Compiles the compositor's keymap, so that keys are read in the user's layout. The descriptor is
// ours and is closed on each path; if mapping or compiling fails, the former keymap stays in use.
void on_keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    auto* s = static_cast<Session*>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
        // A private mapping, as the protocol demands from version 7 of the seat on; a shared one
        // may be refused there.
        void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            xkb_keymap* keymap =
                xkb_keymap_new_from_string(s->xkb, static_cast<const char*>(text),
                                           XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
            munmap(text, size);
            if (keymap) {
                if (s->state) xkb_state_unref(s->state);
                if (s->keymap) xkb_keymap_unref(s->keymap);
                s->keymap = keymap;
                s->state = xkb_state_new(keymap);
            }
        }
    }
    close(fd);
}
void on_keyboard_enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void on_keyboard_leave(void*, wl_keyboard*, uint32_t, wl_surface*) {}

// The keysym a hotkey's key has at the first level, as xkb names it.
xkb_keysym_t keysym_of(Key key) {
    // Leans on the order of Key: the digits from 0, the letters in a row, Space, then the F keys.
    // Letters give the lower-case keysym, so Key::A plus 2 is XKB_KEY_c, which fits the lowered
    // symbols in key_matches().
    const int k = static_cast<int>(key);
    if (key <= Key::d9) return XKB_KEY_0 + static_cast<xkb_keysym_t>(k);
    if (key <= Key::Z) return XKB_KEY_a + static_cast<xkb_keysym_t>(k - static_cast<int>(Key::A));
    if (key == Key::Space) return XKB_KEY_space;
    return XKB_KEY_F1 + static_cast<xkb_keysym_t>(k - static_cast<int>(Key::F1));
}

bool key_matches(const Session& s, Key key, xkb_keycode_t code) {
    // Layouts that put letters on the digit row (Lithuanian, French) still
    // have the row's keys: a digit is its place there.
    if (key <= Key::d9) {
        const int digit = static_cast<int>(key);
        // evdev puts 0 after 9, and xkb's codes lie 8 higher: digit 1 is 2 + 8 = 10, digit 0 is 11
        // + 8 = 19.
        const xkb_keycode_t row = (digit == 0 ? KEY_0 : KEY_1 + digit - 1) + 8;
        if (code == row) return true;
    }
    const xkb_keysym_t* syms = nullptr;
    // The layout in force now, so that a user with several gets the letters of the active one. A
    // key that has no layout falls back to the first.
    const xkb_layout_index_t layout = xkb_state_key_get_layout(s.state, code);
    // Asks for level 0, not the level the modifiers select: with Shift held a US 1 types "exclam",
    // which would never equal the hotkey's digit.
    const int n = xkb_keymap_key_get_syms_by_level(
        s.keymap, code, layout == XKB_LAYOUT_INVALID ? 0 : layout, 0, &syms);
    for (int i = 0; i < n; ++i)
        if (xkb_keysym_to_lower(syms[i]) == keysym_of(key)) return true;
    return false;
}

void on_key(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    auto* s = static_cast<Session*>(data);
    // Releases say nothing to the picker, and before a keymap has come a key cannot be
    // interpreted.
    if (state != WL_KEYBOARD_KEY_STATE_PRESSED || !s->state) return;
    s->input = true;
    // The event carries the evdev code, and xkb counts from 8 above it.
    const xkb_keycode_t code = key + 8;
    // Tested before the hotkeys and whatever modifiers are held, so Escape always cancels.
    if (xkb_state_key_get_one_sym(s->state, code) == XKB_KEY_Escape) {
        s->cancelled = true;
        return;
    }
    // The query gives -1 for a modifier the keymap does not have; comparing with 0 makes that "not
    // held".
    const auto active = [&](const char* name) {
        return xkb_state_mod_name_is_active(s->state, name, XKB_STATE_MODS_EFFECTIVE) > 0;
    };
    // The four must match exactly: Ctrl+Shift+1 does not set off a hotkey on Ctrl+1. Caps Lock and
    // Num Lock are not among them and so do not get in the way.
    const Modifiers held{active(XKB_MOD_NAME_CTRL), active(XKB_MOD_NAME_SHIFT),
                         active(XKB_MOD_NAME_ALT), active(XKB_MOD_NAME_LOGO)};
    for (std::size_t i = 0; i < s->hotkeys->size(); ++i) {
        const Hotkey& h = (*s->hotkeys)[i];
        if (h.modifiers == held && key_matches(*s, h.key, code)) {
            // The first match wins, should two hotkeys fit the same key.
            s->hotkey_pressed = i;
            return;
        }
    }
}
// The compositor has already worked out the masks, so the state is set from them here and is not
// fed the single key events as well.
void on_modifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                  uint32_t locked, uint32_t group) {
    auto* s = static_cast<Session*>(data);
    if (s->state) xkb_state_update_mask(s->state, depressed, latched, locked, 0, 0, group);
}
void on_repeat_info(void*, wl_keyboard*, int32_t, int32_t) {}
constexpr wl_keyboard_listener kKeyboardListener = {on_keymap, on_keyboard_enter, on_keyboard_leave,
                                                    on_key,    on_modifiers,      on_repeat_info};

// A pointer or keyboard asked for before the seat has one stays inert, so
// they are taken as the seat gains them (a keyboard plugged in meanwhile).
void on_seat_capabilities(void* data, wl_seat* seat, uint32_t caps) {
    // Comes once after the seat is bound and again at each change. The null tests keep a repeated
    // announcement from making a second pointer or keyboard.
    auto* s = static_cast<Session*>(data);
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !s->pointer) {
        s->pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(s->pointer, &kPointerListener, s);
    } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && s->pointer) {
        wl_pointer_release(s->pointer);
        s->pointer = nullptr;
    }
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !s->keyboard) {
        s->keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(s->keyboard, &kKeyboardListener, s);
    } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && s->keyboard) {
        wl_keyboard_release(s->keyboard);
        s->keyboard = nullptr;
    }
}
void on_seat_name(void*, wl_seat*, const char*) {}
constexpr wl_seat_listener kSeatListener = {on_seat_capabilities, on_seat_name};

// Takes the first object of each kind and all outputs. What the compositor does not offer stays
// null, and pick() checks for that after the round trips.
void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t version) {
    auto* s = static_cast<Session*>(data);
    const std::string_view iface(interface);
    const auto bind = [&](const wl_interface* what, uint32_t want) {
        // Asking for more than the advertised version is a protocol error, and taking more than
        // `want` could bring events the listeners have no entry for.
        return wl_registry_bind(registry, name, what, std::min(version, want));
    };
    if (iface == wl_compositor_interface.name && !s->compositor) {
        s->compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    } else if (iface == wl_shm_interface.name && !s->shm) {
        s->shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (iface == wl_seat_interface.name && !s->seat) {
        s->seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
        wl_seat_add_listener(s->seat, &kSeatListener, s);
    } else if (iface == wl_output_interface.name) {
        // The name event (version 4) ties an output to sway's.
        auto* output = static_cast<wl_output*>(bind(&wl_output_interface, 4));
        s->outputs.push_back({output, {}});
        wl_output_add_listener(output, &kOutputListener, s);
    } else if (iface == zwlr_screencopy_manager_v1_interface.name && !s->screencopy) {
        // At version 1 the single buffer event describes the copy completely, so on_frame_buffer()
        // may mark it described at once, and the four entries of kFrameListener cover all events.
        s->screencopy = static_cast<zwlr_screencopy_manager_v1*>(
            bind(&zwlr_screencopy_manager_v1_interface, 1));
    } else if (iface == wp_viewporter_interface.name && !s->viewporter) {
        s->viewporter = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
    } else if (iface == zwlr_layer_shell_v1_interface.name && !s->layer_shell) {
        s->layer_shell = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 1));
    }
}
void on_global_remove(void*, wl_registry*, uint32_t) {}
constexpr wl_registry_listener kRegistryListener = {on_global, on_global_remove};

// ---- the copy

void on_frame_buffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width,
                     uint32_t height, uint32_t stride) {
    auto* s = static_cast<Session*>(data);
    s->format = format;
    s->copy_width = static_cast<int>(width);
    s->copy_height = static_cast<int>(height);
    s->copy_stride = static_cast<int>(stride);
    // Lets pick() go on to make the buffer; the copy is not requested before this.
    s->copy_described = true;
}
void on_frame_flags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
    // The flags come before the ready event, so y_invert is settled by the time the pixels are
    // read.
    static_cast<Session*>(data)->y_invert = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
}
void on_frame_ready(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
    static_cast<Session*>(data)->copy_ready = true;
}
void on_frame_failed(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<Session*>(data)->copy_failed = true;
}
constexpr zwlr_screencopy_frame_v1_listener kFrameListener = {on_frame_buffer, on_frame_flags,
                                                              on_frame_ready, on_frame_failed};

// ---- the overlay

void on_layer_configure(void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t width,
                        uint32_t height) {
    // Stores the newest size and serial. A size of 0 would leave the choice to us; pick() treats
    // it as a failure.
    auto* s = static_cast<Session*>(data);
    s->configure_serial = serial;
    s->surface_width = static_cast<int>(width);
    s->surface_height = static_cast<int>(height);
    // The first is answered once the buffers are made; later ones (the
    // output unchanged) at once, drawn as before.
    if (s->acked) zwlr_layer_surface_v1_ack_configure(s->layer, serial);
    s->configured = true;
}
void on_layer_closed(void* data, zwlr_layer_surface_v1*) {
    static_cast<Session*>(data)->closed = true;
}
constexpr zwlr_layer_surface_v1_listener kLayerListener = {on_layer_configure, on_layer_closed};

// ---- waiting

// Dispatches events until `done` holds, the connection breaks or `limit`
// passes; false unless `done` came.
// `wake`, when given, ends the wait once readable (and is left readable).
template <class Done>
bool dispatch_until(wl_display* display, std::chrono::steady_clock::duration limit, Done done,
                    int wake = -1) {
    // A fixed end for the whole wait: events that do not satisfy `done` do not extend it.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (wl_display_dispatch_pending(display) < 0) return false;
        if (done()) return true;
        // EAGAIN means the socket is full for the moment; the rest is sent on a later turn.
        if (wl_display_flush(display) < 0 && errno != EAGAIN) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left <= 0ms) return false;
        // Refused while events are still queued, as sleeping in poll() would then overlook them;
        // the next turn dispatches them first.
        if (wl_display_prepare_read(display) != 0) continue;
        pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {wake, POLLIN, 0}};
        const int r =
            poll(fds, wake >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        // A successful prepare must be followed by either a read or a cancel. A timeout, a signal
        // or a wake alone takes the cancel.
        if (r > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
            if (wl_display_read_events(display) < 0) return false;
        } else {
            wl_display_cancel_read(display);
        }
        // The wake stays readable, so looping on would spin without sleeping; the caller gets the
        // condition as it stands now and drains the descriptor itself.
        if (wake >= 0 && (fds[1].revents & POLLIN)) return done();
    }
    return true;
}

// sway's name, place (layout coordinates) and the focused output's.
struct SwayOutput {
    std::string name;
    Rect rect;
};

// None when sway cannot be asked, answers with something else or reports no focused output; pick()
// then uses the first output and does not look for windows.
std::optional<SwayOutput> focused_output(SwayIpc& ipc) {
    auto outputs = ipc.request(sway::Message::get_outputs);
    if (!outputs || !outputs->is_array()) return std::nullopt;
    for (const auto& o : *outputs) {
        if (!o.is_object() || !sway::true_field(o, "focused")) continue;
        auto name = sway::string_field(o, "name");
        const auto r = o.find("rect");
        if (!name || r == o.end() || !r->is_object()) continue;
        const auto num = [&](const char* k) {
            // A missing or fractional number counts as 0 here; clicked() raises a width or height
            // of 0 to 1 before dividing by it.
            const auto v = r->find(k);
            return v != r->end() && v->is_number_integer() ? v->get<int>() : 0;
        };
        return SwayOutput{*name, {num("x"), num("y"), num("width"), num("height")}};
    }
    return std::nullopt;
}

// Stricter than focused_output(): a node lacking one of the four numbers has no rectangle at all,
// as a made-up edge could match the wrong point.
std::optional<Rect> node_rect(const nlohmann::json& node) {
    const auto r = node.find("rect");
    if (r == node.end() || !r->is_object()) return std::nullopt;
    Rect out;
    for (auto [key, field] : {std::pair{"x", &out.x}, std::pair{"y", &out.y},
                              std::pair{"width", &out.width}, std::pair{"height", &out.height}}) {
        const auto v = r->find(key);
        if (v == r->end() || !v->is_number_integer()) return std::nullopt;
        *field = v->get<int>();
    }
    return out;
}

// The visible window (a leaf of the tree) containing the point, floating
// ones first as they lie above the tiled.
std::optional<Rect> window_at(const nlohmann::json& node, int x, int y) {
    // Goes down into the children before testing the node itself, and the first match ends the
    // search.
    if (!node.is_object()) return std::nullopt;
    for (const char* list : {"floating_nodes", "nodes"}) {
        const auto children = node.find(list);
        if (children == node.end() || !children->is_array()) continue;
        for (const auto& child : *children)
            if (auto found = window_at(child, x, y)) return found;
    }
    const auto type = sway::string_field(node, "type");
    // Outputs and workspaces have rectangles around the point too, but are not windows.
    if (!type || (*type != "con" && *type != "floating_con")) return std::nullopt;
    const auto kids = node.find("nodes");
    // A container with children is a split or a group; its windows were already tried above.
    if (kids != node.end() && kids->is_array() && !kids->empty()) return std::nullopt;
    // Windows on other workspaces or behind a tab keep their rectangles, so the place alone is not
    // enough.
    if (!sway::true_field(node, "visible")) return std::nullopt;
    auto r = node_rect(node);
    // Right and bottom edges are outside: a window at x 100 with width 50 holds 100 to 149, so two
    // windows side by side do not both claim the border.
    if (!r || x < r->x || y < r->y || x >= r->x + r->width || y >= r->y + r->height)
        return std::nullopt;
    return r;
}

}  // namespace

// Blocks until the user is done. A drag gives its rectangle and a click the window or the output,
// with the hotkey's index if a hotkey ended it. Escape, the right button, a closed overlay, an
// empty part or a long idle time give RegionCancelled; an error means the set-up or the connection
// failed.
Result<RegionOutcome> SwayRegionPicker::pick(const std::vector<Hotkey>& hotkeys) {
    // Without sway's IPC (another wlroots compositor) the first output is
    // taken and a click takes all of it.
    std::unique_ptr<SwayIpc> ipc;
    if (auto socket = sway_socket_path())
        if (auto connected = SwayIpc::connect(*socket)) ipc = std::move(*connected);
    const auto where = ipc ? focused_output(*ipc) : std::nullopt;

    // The hotkeys handed on from sway's bindings wake the wait below.
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) return fail("nepavyko parodyti ekrano srities žymėjimo");
    {
        // Opens the door to press_hotkey() and drops a press left from an earlier pick in the same
        // locked step, so no press falls between the two.
        std::lock_guard lock(mutex_);
        wake_ = wake;
        pressed_.reset();
    }
    // Withdraws the descriptor under the mutex before closing it. Otherwise press_hotkey() could
    // write to a number the system has already given to something else.
    struct WakeGone {
        SwayRegionPicker& picker;
        int fd;
        ~WakeGone() {
            std::lock_guard lock(picker.mutex_);
            picker.wake_ = -1;
            close(fd);
        }
    } wake_gone{*this, wake};
    const auto handed_on = [&]() -> std::optional<std::size_t> {
        std::lock_guard lock(mutex_);
        return pressed_;
    };

    Session s;
    s.hotkeys = &hotkeys;
    s.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!s.xkb) return fail("nepavyko parodyti ekrano srities žymėjimo");
    s.display = wl_display_connect(nullptr);
    if (!s.display) return fail("nepavyko prisijungti prie Wayland ekrano");
    s.registry = wl_display_get_registry(s.display);
    wl_registry_add_listener(s.registry, &kRegistryListener, &s);
    // The globals, then the outputs' names.
    if (wl_display_roundtrip(s.display) < 0 || wl_display_roundtrip(s.display) < 0)
        return fail("nepavyko prisijungti prie Wayland ekrano");
    // The viewporter is not demanded: without it the overlay falls back to whole scales further
    // down.
    if (!s.screencopy || !s.layer_shell || !s.compositor || !s.shm || !s.seat || s.outputs.empty())
        return fail("šis darbalaukis neleidžia programoms paimti ekrano vaizdo");

    Output* output = &s.outputs.front();
    for (auto& o : s.outputs)
        if (where && o.name == where->name) output = &o;

    // The screen as it is before anything of ours covers it.
    zwlr_screencopy_frame_v1* frame =
        zwlr_screencopy_manager_v1_capture_output(s.screencopy, 0, output->proxy);
    zwlr_screencopy_frame_v1_add_listener(frame, &kFrameListener, &s);
    ShmBuffer copy;
    // Waits for the frame's description. The test after it checks the format before make_buffer()
    // runs, so no buffer is made for pixels we cannot read.
    const bool described =
        dispatch_until(s.display, kAnswerLimit, [&] { return s.copy_described || s.copy_failed; });
    if (!described || s.copy_failed ||
        (s.format != WL_SHM_FORMAT_XRGB8888 && s.format != WL_SHM_FORMAT_ARGB8888) ||
        !make_buffer(copy, s.shm, s.copy_width, s.copy_height, s.copy_stride, s.format)) {
        zwlr_screencopy_frame_v1_destroy(frame);
        return fail("nepavyko nuskaityti ekrano vaizdo");
    }
    zwlr_screencopy_frame_v1_copy(frame, copy.buffer);
    const bool copied =
        dispatch_until(s.display, kAnswerLimit, [&] { return s.copy_ready || s.copy_failed; });
    zwlr_screencopy_frame_v1_destroy(frame);
    if (!copied || s.copy_failed) return fail("nepavyko nuskaityti ekrano vaizdo");
    // Our own copy of the pixels, from which the final crop is cut; the dimming and the frame of
    // the overlay therefore never show up in the result.
    const Picture screen = picture_from_shm(s.format, s.copy_width, s.copy_height, s.copy_stride,
                                            s.y_invert, {copy.data, copy.size});
    if (screen.width == 0) return fail("nepažįstamas ekrano spalvų formatas");

    s.surface = wl_compositor_create_surface(s.compositor);
    s.layer =
        zwlr_layer_shell_v1_get_layer_surface(s.layer_shell, s.surface, output->proxy,
                                              ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "pelkora-region");
    zwlr_layer_surface_v1_add_listener(s.layer, &kLayerListener, &s);
    // No size is requested: anchored to all four edges, the surface is stretched over the output
    // and the configure event tells how large it became.
    zwlr_layer_surface_v1_set_anchor(
        s.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                     ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // Over panels too, not beside them.
    zwlr_layer_surface_v1_set_exclusive_zone(s.layer, -1);
    // Asks for the keyboard focus, without which Escape and the hotkeys would not reach on_key().
    zwlr_layer_surface_v1_set_keyboard_interactivity(s.layer, 1);
    // This first commit must carry no buffer. It asks for the configure event, and attaching
    // pixels before that is answered is a protocol error.
    wl_surface_commit(s.surface);
    if (!dispatch_until(s.display, kAnswerLimit, [&] { return s.configured || s.closed; }) ||
        s.closed || s.surface_width <= 0 || s.surface_height <= 0)
        return fail("nepavyko parodyti ekrano srities žymėjimo");
    zwlr_layer_surface_v1_ack_configure(s.layer, s.configure_serial);
    s.acked = true;

    // The overlay is drawn at the copy's own size and shown at the surface's
    // through a viewport, so a fractional scale needs no guess; without one,
    // at the whole scale nearest the output's (or none where the copy is no
    // whole multiple of it), and the pointer's place is scaled to match.
    const int width = screen.width, height = screen.height;
    // Pixels for each surface unit: a copy 2560 wide on a surface 2048 wide gives 1.25.
    double to_x = static_cast<double>(width) / s.surface_width;
    double to_y = static_cast<double>(height) / s.surface_height;
    int scale = 1;
    if (s.viewporter) {
        s.viewport = wp_viewporter_get_viewport(s.viewporter, s.surface);
        wp_viewport_set_destination(s.viewport, s.surface_width, s.surface_height);
    } else {
        // 2.0 gives scale 2, while 1.25 rounds to 1. The remainder test is there because a
        // buffer's size must be a whole multiple of its scale.
        scale = std::max(1, static_cast<int>(std::lround(to_x)));
        if (width % scale != 0 || height % scale != 0) scale = 1;
        // Without a viewport one surface unit covers `scale` pixels of the buffer, whatever the
        // ratio of the sizes was, so the pointer must be converted by that.
        to_x = to_y = scale;
    }
    // Both versions are made once in the buffer's byte order, so that a redraw during a drag is
    // mostly memcpy.
    std::vector<std::uint8_t> dim(screen.rgba.size()), bright(screen.rgba.size());
    for (std::size_t i = 0; i < screen.rgba.size(); i += 4) {
        // wl_shm's XRGB8888 byte order: B, G, R, X.
        bright[i] = screen.rgba[i + 2];
        bright[i + 1] = screen.rgba[i + 1];
        bright[i + 2] = screen.rgba[i];
        bright[i + 3] = 255;
        // Two fifths of the brightness: 255 becomes 102, 200 becomes 80.
        for (int c = 0; c < 3; ++c) dim[i + c] = static_cast<std::uint8_t>(bright[i + c] * 2 / 5);
        dim[i + 3] = 255;
    }
    // Two buffers, so that one can be drawn while the compositor still shows the other.
    ShmBuffer shown[2];
    for (auto& b : shown)
        if (!make_buffer(b, s.shm, width, height, width * 4, WL_SHM_FORMAT_XRGB8888))
            return fail("nepavyko parodyti ekrano srities žymėjimo");

    // The dragged part in pixels, whichever way the drag went. At 1.25, a drag from x 100 back to
    // 20 gives 25 to 125, a width of 100. Clipping matters because the pointer can leave the
    // output while the button is held.
    const auto marked = [&]() -> Rect {
        const int x0 = static_cast<int>(std::lround(std::min(s.ax, s.px) * to_x));
        const int y0 = static_cast<int>(std::lround(std::min(s.ay, s.py) * to_y));
        const int x1 = static_cast<int>(std::lround(std::max(s.ax, s.px) * to_x));
        const int y1 = static_cast<int>(std::lround(std::max(s.ay, s.py) * to_y));
        return clipped({x0, y0, x1 - x0, y1 - y0}, {0, 0, width, height});
    };
    // Judged from the present position: moving back close to the starting point turns a drag into
    // a click again.
    const auto is_drag = [&] {
        return s.dragging &&
               (std::abs(s.px - s.ax) >= kClickSlop || std::abs(s.py - s.ay) >= kClickSlop);
    };
    bool drawn_once = false, pending = false;
    std::optional<Rect> drawn_rect;
    const auto draw = [&] {
        const std::optional<Rect> now = is_drag() ? std::optional(marked()) : std::nullopt;
        // Nothing is committed when the picture would be the same. An absent rectangle stands for
        // "all dim", which is also the state before the first frame, hence the separate
        // drawn_once.
        if (drawn_once &&
            ((!now && !drawn_rect) ||
             (now && drawn_rect && now->x == drawn_rect->x && now->y == drawn_rect->y &&
              now->width == drawn_rect->width && now->height == drawn_rect->height)))
            return;
        ShmBuffer* b = !shown[0].busy ? &shown[0] : !shown[1].busy ? &shown[1] : nullptr;
        // Remembers a redraw that found no free buffer; the main loop's condition then wakes as
        // soon as one is released.
        pending = b == nullptr;
        if (!b) return;  // both still on screen: drawn once one comes back
        std::memcpy(b->data, dim.data(), dim.size());
        if (now) {
            // Lays the undimmed rows over the marked part, one row at a time since the part is
            // narrower than the buffer.
            for (int y = now->y; y < now->y + now->height; ++y) {
                const std::size_t at = (static_cast<std::size_t>(y) * width + now->x) * 4;
                std::memcpy(b->data + at, bright.data() + at,
                            static_cast<std::size_t>(now->width) * 4);
            }
            // A light frame around the part, where there is room for it.
            const Rect f = clipped({now->x - 2, now->y - 2, now->width + 4, now->height + 4},
                                   {0, 0, width, height});
            const auto white = [&](int x, int y) {
                std::memset(b->data + (static_cast<std::size_t>(y) * width + x) * 4, 0xff, 4);
            };
            // Two lines above and two below the part. Marked rows 10 to 19 give a frame on 8, 9,
            // 20 and 21. If the part starts at row 0, clipping moves the upper candidates to rows
            // 0 and 1, inside the part, and the test leaves them unpainted.
            for (int x = f.x; x < f.x + f.width; ++x)
                for (int y : {f.y, f.y + 1, f.y + f.height - 2, f.y + f.height - 1})
                    if (y >= f.y && y < f.y + f.height && (y < now->y || y >= now->y + now->height))
                        white(x, y);
            for (int y = f.y; y < f.y + f.height; ++y)
                for (int x : {f.x, f.x + 1, f.x + f.width - 2, f.x + f.width - 1})
                    if (x >= f.x && x < f.x + f.width && (x < now->x || x >= now->x + now->width))
                        white(x, y);
        }
        // Set before the commit, as the release may come with any later dispatch.
        b->busy = true;
        wl_surface_set_buffer_scale(s.surface, scale);
        wl_surface_attach(s.surface, b->buffer, 0, 0);
        // Counted in the buffer's pixels, so it holds under any scale; this request needs version
        // 4 of the compositor interface, which on_global() asks for.
        wl_surface_damage_buffer(s.surface, 0, 0, width, height);
        wl_surface_commit(s.surface);
        drawn_once = true;
        drawn_rect = now;
    };
    // The first frame makes the overlay visible, all dim.
    draw();

    // A click: the window under the pointer, or the whole output.
    const auto clicked = [&]() -> Rect {
        const Rect whole{0, 0, width, height};
        // A known output implies a live connection to sway, so `ipc` may be used below.
        if (!where) return whole;
        auto tree = ipc->request(sway::Message::get_tree);
        if (!tree) return whole;
        // sway's layout is in the output's logical units, the copy in pixels.
        const double sx = static_cast<double>(width) / std::max(1, where->rect.width);
        const double sy = static_cast<double>(height) / std::max(1, where->rect.height);
        // Pixels first, then layout units, then the output's offset. For an output at 1920, 2048
        // units wide with 2560 pixels, sx is 1.25: the pointer at 100 is pixel 125, unit 100, and
        // thus layout x 2020.
        const int lx = where->rect.x + static_cast<int>(s.px * to_x / sx);
        const int ly = where->rect.y + static_cast<int>(s.py * to_y / sy);
        auto w = window_at(*tree, lx, ly);
        if (!w) return whole;
        // The way back, rounding both edges instead of the width, so that neighbouring windows
        // share their border. With the same output, a window at 2020 and 400 wide covers pixels
        // 125 to 625.
        const int x0 = static_cast<int>(std::lround((w->x - where->rect.x) * sx));
        const int y0 = static_cast<int>(std::lround((w->y - where->rect.y) * sy));
        const int x1 = static_cast<int>(std::lround((w->x + w->width - where->rect.x) * sx));
        const int y1 = static_cast<int>(std::lround((w->y + w->height - where->rect.y) * sy));
        return clipped({x0, y0, x1 - x0, y1 - y0}, whole);
    };
    const auto picked = [&](std::optional<std::size_t> hotkey) -> Result<RegionOutcome> {
        // A hotkey during a drag takes the part marked so far, and without a drag what a click
        // there would take.
        const Rect r = is_drag() ? marked() : clicked();
        // A perfectly level drag has no height, for example, and leaves nothing to crop.
        if (r.width <= 0 || r.height <= 0) return RegionOutcome(RegionCancelled{});
        return RegionOutcome(RegionPicked{crop(screen, r.x, r.y, r.width, r.height), hotkey});
    };

    auto last_input = std::chrono::steady_clock::now();
    while (true) {
        s.input = false;
        // The result is ignored, since false may mean just that a second passed. That limit lets
        // the idle check below run even when no event comes; a broken connection is found by the
        // next test.
        dispatch_until(
            s.display, 1s,
            [&] {
                return s.input || s.closed || (pending && (!shown[0].busy || !shown[1].busy)) ||
                       handed_on();
            },
            wake);
        if (wl_display_get_error(s.display) != 0)
            return fail("Wayland ekranas nutraukė ekrano srities žymėjimą");
        // The order decides when several things came in one batch: cancelling beats a release, and
        // a release beats a hotkey.
        if (s.cancelled || s.closed) return RegionOutcome(RegionCancelled{});
        if (s.released) return picked(std::nullopt);
        if (s.hotkey_pressed) return picked(s.hotkey_pressed);
        // Empties the eventfd, or each later wait would return at once. It does not block, so the
        // loop ends when the counter is 0. Draining comes before looking at the press, so one
        // arriving in between is either seen now or wakes the next wait.
        std::uint64_t count;
        while (read(wake, &count, sizeof count) > 0) {
        }
        if (auto index = handed_on()) {
            // sway sent the pointer's moves before it ran the binding: they
            // are all in once a round trip is back.
            if (*index < hotkeys.size()) {
                if (wl_display_roundtrip(s.display) < 0)
                    return fail("Wayland ekranas nutraukė ekrano srities žymėjimą");
                return picked(index);
            }
            // An index beyond the list is dropped, as a press left in place would end each
            // following wait immediately.
            std::lock_guard lock(mutex_);
            pressed_.reset();
        }
        const auto now = std::chrono::steady_clock::now();
        // Input on the overlay alone restarts the idle time; released buffers and passing seconds
        // do not.
        if (s.input) last_input = now;
        if (now - last_input > kIdleLimit) return RegionOutcome(RegionCancelled{});
        draw();
    }
}

// Hands a hotkey to the running pick by its place in the list pick() was given. Without a running
// pick it does nothing, and of two quick presses the later replaces the earlier.
void SwayRegionPicker::press_hotkey(std::size_t index) {
    std::lock_guard lock(mutex_);
    if (wake_ < 0) return;
    pressed_ = index;
    // The number is stored before the descriptor is written and under the same lock, so the woken
    // loop finds it.
    const std::uint64_t one = 1;
    // A full counter is a wake already pending.
    [[maybe_unused]] const ssize_t n = write(wake_, &one, sizeof one);
}

}  // namespace pelkora
