/*
 * Paints a two-coloured rectangle through wlr-layer-shell and drives a virtual pointer over it, on
 * a Wayland connection of its own. Construction does the whole setup: bind the globals, make the
 * pointer, fill a shared-memory buffer, wait for the layer's configure, then show the buffer.
 * Setup stores its error text instead of throwing, so check ready() before moving or pressing.
 * Events reach the static listeners only while a call dispatches the connection, and they record
 * their news in flags that the methods read.
 */
#pragma once
// A test's own Wayland client in the sway session: a background-layer
// surface of known pixels at a known place on the output, and a virtual
// pointer (the headless seat has none) that the test moves and presses.
// Every call returns once the compositor has taken it.
//
//   test::PaintedLayer layer({200, 100, 200, 100});  // left red, right blue
//   ASSERT_TRUE(layer.ready()) << layer.failure();
//   layer.move_to(250, 120);

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "wayland/layer-shell-client.h"
#include "wayland/virtual-pointer-client.h"

namespace pelkora::test {

class PaintedLayer {
public:
    // The left and top offsets and the size of the surface. The buffer is made with the same width
    // and height, so one buffer pixel covers one surface unit.
    struct Place {
        int x, y, width, height;
    };
    // The top byte stays zero because the XRGB8888 buffer format ignores it.
    static constexpr std::uint32_t kLeft = 0xff0000;   // red
    static constexpr std::uint32_t kRight = 0x0000ff;  // blue
    // The output's size in the session (scripts/lib/sway-session).
    static constexpr int kOutputWidth = 1920, kOutputHeight = 1080;

    explicit PaintedLayer(Place place) : place_(place) { failure_ = start(); }
    // Handles start null and are tested one by one, as start() may return before it has made them.
    // The layer role goes before its wl_surface, which the protocol requires, and the last
    // roundtrip gets the requests to the compositor before the connection closes.
    ~PaintedLayer() {
        if (!display_) return;
        if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
        if (watched_) wl_pointer_release(watched_);
        if (layer_) zwlr_layer_surface_v1_destroy(layer_);
        if (surface_) wl_surface_destroy(surface_);
        if (buffer_) wl_buffer_destroy(buffer_);
        if (pixels_) munmap(pixels_, size_);
        wl_display_roundtrip(display_);
        wl_display_disconnect(display_);
    }
    PaintedLayer(const PaintedLayer&) = delete;
    PaintedLayer& operator=(const PaintedLayer&) = delete;

    bool ready() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }

    // The layout's size in logical units, which the pointer's places are
    // fractions of: the output's size over its scale.
    void set_layout_size(int width, int height) {
        // Only stored here; the next move_to() uses it. An output of 1920x1080 at scale 2 has a
        // layout of 960x540, and without this call the extent stays at the unscaled size.
        layout_width_ = width;
        layout_height_ = height;
    }
    // The compositor gets a position and an extent and works out the fraction itself: x 250 of
    // 1920 is about 13% across, while 250 of 960 is about 26%. The coordinates are cast to
    // unsigned, so they must not be negative.
    void move_to(int x, int y) {
        zwlr_virtual_pointer_v1_motion_absolute(
            pointer_, now(), static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
            static_cast<std::uint32_t>(layout_width_), static_cast<std::uint32_t>(layout_height_));
        // The frame ends a group of pointer events that belong together; a compositor may hold the
        // motion back until it comes.
        zwlr_virtual_pointer_v1_frame(pointer_);
        wl_display_roundtrip(display_);
    }
    // Takes an evdev button code such as BTN_LEFT. A button stays down until the matching call
    // with false, so a drag is press(), move_to(), release().
    void button(std::uint32_t which, bool down) {
        zwlr_virtual_pointer_v1_button(pointer_, now(), which, down ? 1 : 0);
        zwlr_virtual_pointer_v1_frame(pointer_);
        wl_display_roundtrip(display_);
    }
    void press() { button(BTN_LEFT, true); }
    void release() { button(BTN_LEFT, false); }
    // Whether the pointer is over our surface, as the compositor last said.
    bool pointer_inside() {
        // The roundtrip also dispatches waiting enter and leave events, so inside_ is current when
        // it is read.
        wl_display_roundtrip(display_);
        return inside_;
    }

private:
    // Milliseconds for event timestamps: 5 s and 250000000 ns give 5250. The cast to 32 bits wraps
    // after about 49.7 days of uptime, which suits the protocol's 32-bit time field.
    static std::uint32_t now() {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
    }

    // Returns an empty string on success, otherwise the reason, which the constructor keeps as
    // failure_.
    std::string start() {
        display_ = wl_display_connect(nullptr);
        if (!display_) return "no Wayland display";
        wl_registry* registry = wl_display_get_registry(display_);
        wl_registry_add_listener(registry, &kRegistry, this);
        // The compositor announces its globals during this roundtrip, and global() binds them, so
        // the handles can be tested right after it.
        wl_display_roundtrip(display_);
        wl_registry_destroy(registry);
        if (!compositor_ || !shm_ || !shell_ || !seat_ || !manager_)
            return "the compositor lacks a global the test needs";
        pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager_, seat_);
        // The virtual pointer made just above gives the seat a pointer capability; capabilities()
        // hears of it in a later dispatch and starts watching enter and leave.
        wl_seat_add_listener(seat_, &kSeat, this);

        // Four bytes a pixel without row padding: a 200 by 100 place has a stride of 800 and a
        // size of 80000 bytes.
        const int stride = place_.width * 4;
        size_ = static_cast<std::size_t>(stride) * place_.height;
        const int fd = memfd_create("painted-layer", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(size_)) != 0) return "no shm file";
        pixels_ = static_cast<std::uint32_t*>(
            mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        // Integer division sets the border: at width 200, columns 0 to 99 are red and 100 to 199
        // blue; at width 5, two are red and three blue.
        for (int y = 0; y < place_.height; ++y)
            for (int x = 0; x < place_.width; ++x)
                pixels_[y * place_.width + x] = x < place_.width / 2 ? kLeft : kRight;
        wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(size_));
        buffer_ = wl_shm_pool_create_buffer(pool, 0, place_.width, place_.height, stride,
                                            WL_SHM_FORMAT_XRGB8888);
        // The buffer keeps the pool's memory alive on the compositor's side, and our mapping
        // outlives the descriptor, so both can go now.
        wl_shm_pool_destroy(pool);
        close(fd);

        surface_ = wl_compositor_create_surface(compositor_);
        layer_ = zwlr_layer_shell_v1_get_layer_surface(
            shell_, surface_, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND, "painted-layer");
        zwlr_layer_surface_v1_add_listener(layer_, &kLayer, this);
        zwlr_layer_surface_v1_set_size(layer_, static_cast<std::uint32_t>(place_.width),
                                       static_cast<std::uint32_t>(place_.height));
        // Margins count only from anchored edges, so the top and left anchors turn them into a
        // position. Their order is top, right, bottom, left: a place at x 200, y 100 gives 100, 0,
        // 0, 200.
        zwlr_layer_surface_v1_set_anchor(
            layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
        zwlr_layer_surface_v1_set_margin(layer_, place_.y, 0, 0, place_.x);
        // Layer-shell wants a first commit without a buffer, answered by a configure; attaching a
        // buffer before acknowledging that is a protocol error. Hence the wait below, and the
        // second commit that shows the pixels.
        wl_surface_commit(surface_);
        while (!configured_)
            if (wl_display_dispatch(display_) < 0) return "the compositor closed us";
        wl_surface_attach(surface_, buffer_, 0, 0);
        wl_surface_damage_buffer(surface_, 0, 0, place_.width, place_.height);
        wl_surface_commit(surface_);
        wl_display_roundtrip(display_);
        return {};
    }

    // Runs once for each announced global and binds the ones start() checks for. Of several seats
    // the first is kept. The seat's version 5 covers wl_pointer_release, which the destructor
    // sends and which needs at least version 3.
    static void global(void* data, wl_registry* r, uint32_t name, const char* iface, uint32_t) {
        auto* self = static_cast<PaintedLayer*>(data);
        const std::string_view i(iface);
        if (i == wl_compositor_interface.name)
            self->compositor_ =
                static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
        else if (i == wl_shm_interface.name)
            self->shm_ = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
        else if (i == wl_seat_interface.name && !self->seat_)
            self->seat_ = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 5));
        else if (i == zwlr_layer_shell_v1_interface.name)
            self->shell_ = static_cast<zwlr_layer_shell_v1*>(
                wl_registry_bind(r, name, &zwlr_layer_shell_v1_interface, 1));
        else if (i == zwlr_virtual_pointer_manager_v1_interface.name)
            self->manager_ = static_cast<zwlr_virtual_pointer_manager_v1*>(
                wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
    static void global_remove(void*, wl_registry*, uint32_t) {}
    static constexpr wl_registry_listener kRegistry = {global, global_remove};

    // The serial must be acknowledged before the commit that follows. The size offered is left
    // unread, as the buffer is already painted at the size of the place.
    static void configure(void* data, zwlr_layer_surface_v1* l, uint32_t serial, uint32_t,
                          uint32_t) {
        zwlr_layer_surface_v1_ack_configure(l, serial);
        static_cast<PaintedLayer*>(data)->configured_ = true;
    }
    static void closed(void*, zwlr_layer_surface_v1*) {}
    static constexpr zwlr_layer_surface_v1_listener kLayer = {configure, closed};

    // Can arrive more than once for a seat; the test of watched_ keeps it to a single wl_pointer
    // and listener.
    static void capabilities(void* data, wl_seat* seat, uint32_t caps) {
        auto* self = static_cast<PaintedLayer*>(data);
        if ((caps & WL_SEAT_CAPABILITY_POINTER) && !self->watched_) {
            self->watched_ = wl_seat_get_pointer(seat);
            wl_pointer_add_listener(self->watched_, &kPointer, self);
        }
    }
    static void seat_name(void*, wl_seat*, const char*) {}
    static constexpr wl_seat_listener kSeat = {capabilities, seat_name};

    // The surface is not compared, because this connection has only one that the pointer could
    // enter.
    static void enter(void* data, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t) {
        static_cast<PaintedLayer*>(data)->inside_ = true;
    }
    static void leave(void* data, wl_pointer*, uint32_t, wl_surface*) {
        static_cast<PaintedLayer*>(data)->inside_ = false;
    }
    static void motion(void*, wl_pointer*, uint32_t, wl_fixed_t, wl_fixed_t) {}
    static void button_event(void*, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t) {}
    static void axis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
    static void frame(void*, wl_pointer*) {}
    static void axis_source(void*, wl_pointer*, uint32_t) {}
    static void axis_stop(void*, wl_pointer*, uint32_t, uint32_t) {}
    static void axis_discrete(void*, wl_pointer*, uint32_t, int32_t) {}
    static void axis_value120(void*, wl_pointer*, uint32_t, int32_t) {}
    // Entries must stand in the order of the protocol's events. The empty handlers matter too:
    // libwayland aborts when an event arrives whose listener entry is null.
    static constexpr wl_pointer_listener kPointer = {
        enter, leave,       motion,    button_event,  axis,
        frame, axis_source, axis_stop, axis_discrete, axis_value120};

    Place place_;
    int layout_width_ = kOutputWidth, layout_height_ = kOutputHeight;
    std::string failure_;
    wl_display* display_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwlr_layer_shell_v1* shell_ = nullptr;
    zwlr_virtual_pointer_manager_v1* manager_ = nullptr;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
    wl_pointer* watched_ = nullptr;
    zwlr_layer_surface_v1* layer_ = nullptr;
    wl_surface* surface_ = nullptr;
    wl_buffer* buffer_ = nullptr;
    std::uint32_t* pixels_ = nullptr;
    // Length of the mapping in bytes, kept because munmap needs it again at the end.
    std::size_t size_ = 0;
    bool configured_ = false;
    bool inside_ = false;
};

}  // namespace pelkora::test
