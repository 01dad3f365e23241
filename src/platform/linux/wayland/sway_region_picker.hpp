#pragma once
// Marking a part of the screen on sway (and other wlroots compositors, which
// offer no Screenshot portal): the focused output is copied once through
// wlroots' screencopy, shown dimmed on a layer-shell surface of the overlay
// layer that takes the keyboard for itself, and the pointer marks a part of
// it. Pixels are the output's own, at its scale; a single click takes the
// window under the pointer as sway's tree places it.

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include "platform/region_picker.hpp"

namespace pelkora {

class SwayRegionPicker final : public RegionPicker {
public:
    // Each pick opens its own Wayland connection, so a pick never shares one
    // with the clipboard's or the keyboard's.
    Result<RegionOutcome> pick(const std::vector<Hotkey>& hotkeys) override;
    // sway's own bindings take the modes' hotkeys before any client sees
    // them, overlay or not: the program's registration hands them on here.
    void press_hotkey(std::size_t index) override;

private:
    std::mutex mutex_;
    int wake_ = -1;  // an eventfd while a pick runs
    std::optional<std::size_t> pressed_;
};

// A copied shm buffer as a picture: `format` is a wl_shm format (XRGB8888 or
// ARGB8888, little-endian words, so B, G, R, A in memory), rows `stride`
// bytes apart, bottom row first when `y_invert`. An unknown format or a
// buffer too small gives an empty picture.
Picture picture_from_shm(std::uint32_t format, int width, int height, int stride, bool y_invert,
                         std::span<const std::uint8_t> bytes);

}  // namespace pelkora
