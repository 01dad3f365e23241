/*
 * Hands an address to the desktop's default handler for its scheme through GIO. One launch context
 * carries both the startup notification and the restored environment, so it is filled before the
 * launch and released straight after it.
 */
#include "platform/linux/services/gio_url_opener.hpp"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <cstring>

namespace pelkora {

Result<void> GioUrlOpener::open(const std::string& url) {
    if (url.empty()) return fail("no address to open");
    // c_str() below would end at the NUL, so a shorter address than the one given would be opened.
    if (std::memchr(url.data(), '\0', url.size()) != nullptr)
        return fail("the address holds a NUL byte");
    // With the display's launch context the browser gets a startup
    // notification and may take the focus.
    GdkDisplay* display = gdk_display_get_default();
    // Without a display a plain context still carries the environment changes.
    GAppLaunchContext* context =
        display != nullptr ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display))
                           : g_app_launch_context_new();
    // An entry without a value is removed for the child, since an empty string would still leave
    // it defined.
    for (const auto& [name, users] : environment_.originals()) {
        if (users)
            g_app_launch_context_setenv(context, name.c_str(), users->c_str());
        else
            g_app_launch_context_unsetenv(context, name.c_str());
    }
    GError* error = nullptr;
    const bool opened = g_app_info_launch_default_for_uri(url.c_str(), context, &error);
    g_object_unref(context);
    if (!opened) {
        std::string text = error != nullptr ? error->message : "no program to open it";
        g_clear_error(&error);
        return fail("cannot open the address: " + text);
    }
    return {};
}

}  // namespace pelkora
