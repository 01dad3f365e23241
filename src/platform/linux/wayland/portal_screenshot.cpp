/*
 * Lets the user choose a region through the desktop portal's own screenshot dialog and returns it
 * as RGBA pixels. The pick checks that the portal has the interface, sends an interactive request
 * and waits for it, then turns the returned URI into a path, decodes that file and deletes it. A
 * cancelled dialog is a normal outcome; other failures come back as messages for the user.
 */
#include "platform/linux/wayland/portal_screenshot.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <glib/gstdio.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/linux/wayland/portal_request.hpp"

namespace pelkora {

namespace {

constexpr const char* kScreenshot = "org.freedesktop.portal.Screenshot";
// The user takes their time over the desktop's picker.
constexpr std::chrono::minutes kPatience{10};

// Straight RGBA rows from the file's pixels, alpha or none.
Result<Picture> read_picture(const std::string& path) {
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (!pixbuf) {
        const std::string why = error ? error->message : "?";
        if (error) g_error_free(error);
        return fail("nepavyko perskaityti ekrano vaizdo: " + why);
    }
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    // The copy loop below reads one byte per channel in RGB order, so other layouts are turned
    // away rather than misread.
    const bool usable = gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB &&
                        gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 &&
                        (channels == 3 || channels == 4) && width > 0 && height > 0;
    Picture out;
    if (usable) {
        out.width = width;
        out.height = height;
        // Widened before multiplying, so that a large image does not overflow int.
        out.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
        std::uint8_t* to = out.rgba.data();
        for (int y = 0; y < height; ++y) {
            // Rows may be padded: 5 pixels of 3 channels take 15 bytes, while the next row may
            // start at 16. Each row is therefore found by the stride and not by where the last one
            // ended.
            const guchar* from = pixels + static_cast<std::size_t>(y) * stride;
            for (int x = 0; x < width; ++x, from += channels, to += 4) {
                to[0] = from[0];
                to[1] = from[1];
                to[2] = from[2];
                // A file without alpha is taken as fully opaque.
                to[3] = channels == 4 ? from[3] : 255;
            }
        }
    }
    g_object_unref(pixbuf);
    if (!usable) return fail("nepažįstamas ekrano vaizdo formatas");
    return out;
}

}  // namespace

// False both when there is no session bus and when the portal lacks the interface.
bool portal_offers_screenshot() {
    auto bus = open_session_bus();
    return bus && portal_version(bus->get(), kScreenshot).ok();
}

Result<RegionOutcome> PortalRegionPicker::pick(const std::vector<Hotkey>& hotkeys) {
    (void)hotkeys;
    auto bus = open_session_bus();
    if (!bus) return fail("nepavyko pasiekti darbalaukio: " + bus.error().message);
    if (!portal_version(bus->get(), kScreenshot))
        return fail("šis darbalaukis neleidžia programoms paimti ekrano vaizdo");
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
    bool cancelled = false;
    auto results = portal_request(bus->get(), kScreenshot, "Screenshot", {g_variant_new_string("")},
                                  &options, "take a screenshot", kPatience, &cancelled);
    if (!results) {
        // The flag tells a dialog the user closed from a refusal or a timeout, which leave it
        // false.
        if (cancelled) return RegionOutcome(RegionCancelled{});
        return fail("darbalaukis ekrano vaizdo nedavė: " + results.error().message);
    }
    const gchar* uri = nullptr;
    // `uri` borrows from `results`, which must stay alive until the path has been made from it.
    if (!g_variant_lookup(results->get(), "uri", "&s", &uri))
        return fail("darbalaukis ekrano vaizdo nedavė");
    // Gives null for a URI that is not a local file, which ends the pick as a failure.
    gchar* file = g_filename_from_uri(uri, nullptr, nullptr);
    if (!file) return fail("darbalaukis ekrano vaizdo nedavė");
    const std::string path = file;
    g_free(file);
    // The result is checked only after the unlink, so a file that cannot be decoded is deleted as
    // well.
    auto picture = read_picture(path);
    // The portal's copy was made for this request alone.
    (void)g_unlink(path.c_str());
    if (!picture) return fail(std::move(picture).error());
    return RegionOutcome(RegionPicked{std::move(*picture), std::nullopt});
}

}  // namespace pelkora
