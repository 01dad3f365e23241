/*
 * Types key chords into the focused program through a virtual keyboard registered with the Wayland
 * compositor. Creation binds the seat and the keyboard manager, compiles an xkb keymap and uploads
 * it as a file. Later calls look key names up in that same keymap, track presses in one xkb state
 * and send each key together with the modifiers that state gives. A mutex keeps chords from
 * different threads apart, and each call ends with a round trip that brings back a refusal by the
 * compositor.
 */
#include "platform/linux/wayland/virtual_keyboard.hpp"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "wayland/virtual-keyboard-client.h"

namespace pelkora {

namespace {

// Filled by on_global() during the first round trip; create() then moves both pointers into the
// keyboard, which destroys them.
struct Globals {
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t /*version*/) {
    auto* globals = static_cast<Globals*>(data);
    const std::string_view iface(interface);
    // The first seat announced is kept and later ones are ignored. The null test also keeps a
    // second bind from overwriting a proxy that would then never be destroyed.
    if (iface == wl_seat_interface.name && globals->seat == nullptr) {
        globals->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (iface == zwp_virtual_keyboard_manager_v1_interface.name &&
               globals->manager == nullptr) {
        globals->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
}

// Empty but needed: libwayland aborts when an event arrives for a null listener entry.
void on_global_remove(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener kRegistryListener = {on_global, on_global_remove};

constexpr auto kSettle = std::chrono::milliseconds(250);

// Milliseconds of the monotonic clock: 12 s and 345678900 ns give 12345. The cast keeps the low 32
// bits, so the value wraps after about 49.7 days.
std::uint32_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// The keymap goes over as a file: a memfd holding the text and its
// terminating NUL.
Result<int> keymap_file(const char* text) {
    const int fd = memfd_create("pelkora-keymap", MFD_CLOEXEC);
    if (fd < 0) return fail(std::string("cannot make the keymap file: ") + std::strerror(errno));
    // The NUL is part of the size here and in create(), which tells the compositor the same
    // length.
    const std::size_t size = std::strlen(text) + 1;
    std::size_t done = 0;
    while (done < size) {
        // A write may be short, so the loop continues from `done`. On success the descriptor
        // belongs to the caller; on failure it is closed here.
        const ssize_t n = write(fd, text + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return fail(std::string("cannot write the keymap file: ") + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return fd;
}

std::string connection_error(wl_display* display) {
    const int error = wl_display_get_error(display);
    // EPROTO means the compositor sent a protocol error, whose interface and code say more than
    // errno would. Other values are ordinary errno codes of the connection.
    if (error == EPROTO) {
        const wl_interface* iface = nullptr;
        std::uint32_t id = 0;
        const std::uint32_t code = wl_display_get_protocol_error(display, &iface, &id);
        return std::string("the compositor refused a request") +
               (iface != nullptr ? std::string(" on ") + iface->name : std::string()) + " (" +
               std::to_string(code) + ")";
    }
    return std::string("the Wayland connection broke: ") + std::strerror(error);
}

}  // namespace

Result<std::unique_ptr<VirtualKeyboard>> VirtualKeyboard::create(const char* layout) {
    // Each early return below destroys this half-built object, and the destructor skips whatever
    // is still null.
    std::unique_ptr<VirtualKeyboard> kb(new VirtualKeyboard());
    kb->display_ = wl_display_connect(nullptr);
    if (kb->display_ == nullptr) return fail("cannot connect to the Wayland display");
    // The registry lives only for the first answer: later globals would
    // reach a listener whose data is gone.
    Globals globals;
    wl_registry* registry = wl_display_get_registry(kb->display_);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    // The globals are announced and bound within this round trip, so both pointers are final when
    // it returns.
    const int listed = wl_display_roundtrip(kb->display_);
    wl_registry_destroy(registry);
    if (listed < 0) return fail(connection_error(kb->display_));
    kb->seat_ = globals.seat;
    kb->manager_ = globals.manager;
    if (kb->seat_ == nullptr) return fail("the Wayland compositor offers no seat");
    if (kb->manager_ == nullptr)
        return fail(
            "the Wayland compositor offers no virtual keyboard (zwp_virtual_keyboard_manager_v1)");

    kb->context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (kb->context_ == nullptr) return fail("cannot start xkbcommon");
    // Empty variant and options ask for the plain layout.
    const xkb_rule_names names{"evdev", "pc105", layout, "", ""};
    kb->keymap_ = xkb_keymap_new_from_names(kb->context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (kb->keymap_ == nullptr)
        return fail(std::string("cannot compile the keymap of layout ") + layout +
                    " (xkeyboard-config missing?)");
    // Starts with no key down and follows each key sent, which is where send_key() gets its
    // modifiers.
    kb->state_ = xkb_state_new(kb->keymap_);
    if (kb->state_ == nullptr) return fail("cannot make a keyboard state");

    char* text = xkb_keymap_get_as_string(kb->keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (text == nullptr) return fail("cannot write out the keymap");
    // The result is examined only after the text has been measured and freed, so the failure path
    // does not leak it.
    auto fd = keymap_file(text);
    const std::size_t size = std::strlen(text) + 1;
    std::free(text);
    if (!fd) return fail(fd.error());

    kb->keyboard_ =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(kb->manager_, kb->seat_);
    zwp_virtual_keyboard_v1_keymap(kb->keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, *fd,
                                   static_cast<std::uint32_t>(size));
    // libwayland duplicates a descriptor when it queues the request, so ours can go before the
    // flush.
    close(*fd);
    // A refusal (unauthorized) arrives as a protocol error.
    if (wl_display_roundtrip(kb->display_) < 0)
        return fail("no virtual keyboard: " + connection_error(kb->display_));
    // Measured on sway with GTK programs: keys sent within about 50 ms of a
    // new keyboard's keymap are dropped. The keyboard is made once, at
    // start-up, so a pause here costs the user nothing.
    std::this_thread::sleep_for(kSettle);
    return kb;
}

VirtualKeyboard::~VirtualKeyboard() {
    // The proxies go while the display still exists, as disconnecting frees the connection they
    // belong to. The flush sends the queued destroy requests first.
    if (keyboard_ != nullptr) zwp_virtual_keyboard_v1_destroy(keyboard_);
    if (manager_ != nullptr) zwp_virtual_keyboard_manager_v1_destroy(manager_);
    if (seat_ != nullptr) wl_seat_destroy(seat_);
    if (display_ != nullptr) {
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
    if (state_ != nullptr) xkb_state_unref(state_);
    if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
    if (context_ != nullptr) xkb_context_unref(context_);
}

Result<void> VirtualKeyboard::send_copy() {
    return send_chord({"Control_L", "c"});
}

Result<void> VirtualKeyboard::send_paste() {
    return send_chord({"Control_L", "v"});
}

Result<void> VirtualKeyboard::send_chord(std::initializer_list<std::string_view> keys) {
    const std::lock_guard lock(mutex_);
    // All names are resolved before the first press: an unknown second key fails the call without
    // leaving the first one held down.
    std::vector<unsigned> codes;
    for (std::string_view key : keys) {
        auto code = keycode_for(key);
        if (!code) return fail(code.error());
        codes.push_back(*code);
    }
    for (unsigned code : codes) send_key(code, true);
    // For Control_L and c the order is Control_L down, c down, c up, Control_L up, so c is pressed
    // and released under Control.
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) send_key(*it, false);
    return finish("keys");
}

Result<void> VirtualKeyboard::set_key(std::string_view key, bool down) {
    const std::lock_guard lock(mutex_);
    auto code = keycode_for(key);
    if (!code) return fail(code.error());
    // The press stays in state_ after the call. With Shift_L held this way, a following
    // send_copy() sends Control and Shift together.
    send_key(*code, down);
    return finish("a key");
}

// The first key of the base level that gives the keysym.
Result<unsigned> VirtualKeyboard::keycode_for(std::string_view key) const {
    const std::string name(key);
    const xkb_keysym_t wanted = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
    if (wanted == XKB_KEY_NoSymbol) return fail("no key named " + name);
    const xkb_keycode_t last = xkb_keymap_max_keycode(keymap_);
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap_); code <= last; ++code) {
        const xkb_keysym_t* syms = nullptr;
        // Layout 0 and level 0 are the unshifted symbols: "c" is found on the US layout, while "C"
        // sits on the shifted level and fails. Keys that give several symbols at once are passed
        // over.
        const int n = xkb_keymap_key_get_syms_by_level(keymap_, code, 0, 0, &syms);
        if (n == 1 && syms[0] == wanted) return static_cast<unsigned>(code);
    }
    return fail("the keymap has no key " + name);
}

// A key event, then the modifier state the keys down so far make: the
// compositor takes modifiers from us alone, not from the keys.
void VirtualKeyboard::send_key(unsigned keycode, bool down) {
    // The state is updated first, so the modifiers sent below already include this key. Callers
    // hold mutex_, as state_ and the order of requests are shared.
    xkb_state_update_key(state_, keycode, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    // Wayland key numbers are evdev codes, xkb's are offset by 8.
    zwp_virtual_keyboard_v1_key(
        keyboard_, now_ms(), keycode - 8,
        down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    zwp_virtual_keyboard_v1_modifiers(
        keyboard_, xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
        xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
        xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
        xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
}

// Requests are merely queued until this round trip, which sends them and waits until the
// compositor has handled them. `what` is used in the error text.
Result<void> VirtualKeyboard::finish(const char* what) {
    if (wl_display_roundtrip(display_) < 0)
        return fail(std::string("the compositor did not take ") + what + ": " +
                    connection_error(display_));
    return {};
}

}  // namespace pelkora
