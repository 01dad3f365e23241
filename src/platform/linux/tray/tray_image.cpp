#include "platform/linux/tray/tray_image.hpp"

#include <algorithm>
#include <string>

namespace pelkora {

namespace {

// The loader paints a cut-off PNG as far as it goes and reports no error, so
// the chunk sequence is walked first: signature, chunks within the bytes,
// IEND last.
bool complete_png(std::span<const std::uint8_t> png) {
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (png.size() < sizeof signature || !std::equal(signature, signature + 8, png.begin()))
        return false;
    std::size_t at = sizeof signature;
    while (png.size() - at >= 12) {
        const std::uint64_t length =
            (std::uint64_t{png[at]} << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
        const bool iend = std::equal(png.begin() + at + 4, png.begin() + at + 8, "IEND");
        if (length > png.size() - at - 12) return false;
        at += 12 + length;
        if (iend) return at == png.size();
    }
    return false;
}

}  // namespace

Result<PixbufPtr> decode_png(std::span<const std::uint8_t> png) {
    if (png.empty()) return fail("the tray icon image is empty");
    if (!complete_png(png)) return fail("the tray icon image is not a complete PNG file");
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
    if (loader == nullptr) {
        std::string text = error != nullptr ? error->message : "no PNG loader";
        g_clear_error(&error);
        return fail("cannot decode the tray icon: " + text);
    }
    const bool written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error);
    // close() must run even after a failed write, or the loader complains
    // when it is finalised.
    const bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf == nullptr) {
        std::string text = error != nullptr ? error->message : "not a complete PNG image";
        g_clear_error(&error);
        g_object_unref(loader);
        return fail("cannot decode the tray icon: " + text);
    }
    g_object_ref(pixbuf);
    g_object_unref(loader);
    return PixbufPtr(pixbuf);
}

}  // namespace pelkora
