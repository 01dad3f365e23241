#include "platform/linux/desktop_app.hpp"

#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "platform/linux/services/runtime_dir_instance.hpp"
#include "platform/paths.hpp"

namespace pelkora {

namespace {

// Only asks whether the bus can be reached, so the error text is dropped and the reference given
// back at once.
bool have_session_bus() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    g_object_unref(bus);
    return true;
}

std::string runtime_dir_base() {
    return std::string(g_get_user_runtime_dir()) + "/" + std::string(APP_ID);
}

// The object path GApplication exports its actions on, made from the id.
std::string object_path(std::string_view id) {
    std::string path = "/";
    // With an id of "org.demo.my-app" this gives "/org/demo/my_app". The result must match
    // GApplication's own mapping, or the call finds no object there.
    for (char c : id) path += c == '.' ? '/' : c == '-' ? '_' : c;
    return path;
}

constexpr const char* kRequestAction = "request";
// Milliseconds to wait for the reply. A running copy whose main loop is blocked for longer makes
// the hand-over fail.
constexpr int kHandOverMs = 5000;

// With a session bus: the running copy's "request" action, called and
// answered, so that the request has arrived when this returns.
Result<HandOver> hand_over_on_bus(std::string_view request) {
    const std::string id(APP_ID);
    // Registering is enough to learn whether another process owns the name; the probe is never
    // run, so no activate is sent to the other copy.
    GApplication* probe = g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    GError* error = nullptr;
    if (!g_application_register(probe, nullptr, &error)) {
        // Copied first, because the text belongs to the error freed on the next line.
        std::string message = error->message;
        g_error_free(error);
        g_object_unref(probe);
        return fail("cannot reach the session bus: " + message);
    }
    // Registered as the primary: nobody else runs. Ending the process gives the name up.
    const bool remote = g_application_get_is_remote(probe);
    g_object_unref(probe);
    if (!remote) return HandOver::none_running;

    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::string message = error->message;
        g_error_free(error);
        return fail("cannot reach the session bus: " + message);
    }
    GVariantBuilder parameter;
    g_variant_builder_init(&parameter, G_VARIANT_TYPE("av"));
    // The Activate method takes the action's parameter as an array holding at most one variant, so
    // the request string goes in as its single element.
    g_variant_builder_add(&parameter, "v", g_variant_new_string(std::string(request).c_str()));
    GVariantBuilder platform_data;
    g_variant_builder_init(&platform_data, G_VARIANT_TYPE("a{sv}"));
    // The tuple uses up both builders, and the call takes over the floating tuple, which leaves
    // only the reply or the error to free.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, id.c_str(), object_path(id).c_str(), "org.gtk.Actions", "Activate",
        g_variant_new("(sava{sv})", kRequestAction, &parameter, &platform_data), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kHandOverMs, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        std::string message = error->message;
        g_error_free(error);
        return fail("cannot reach the running copy: " + message);
    }
    g_variant_unref(reply);
    return HandOver::delivered;
}

}  // namespace

struct DesktopApp::Impl {
    GApplication* app = nullptr;
    DesktopHooks hooks;
    bool started = false;
    bool gtk_ready = false;
    int exit_code = 0;
};

DesktopApp::DesktopApp()
    : impl_(std::make_unique<Impl>()), loop_([this] {
          if (impl_->app) g_application_quit(impl_->app);
      }) {}

DesktopApp::~DesktopApp() {
    if (impl_->app) g_object_unref(impl_->app);
}

int DesktopApp::run(int argc, char** argv, DesktopHooks hooks) {
    impl_->hooks = std::move(hooks);
    const bool bus = have_session_bus();
    RuntimeDirInstance fallback(runtime_dir_base());
    if (!bus && !fallback.acquire()) {
        (void)fallback.send("");
        return 0;
    }

    // Placing popups by coordinates, global hotkeys and keystrokes need X11;
    // under Wayland the program runs through XWayland.
    gdk_set_allowed_backends("x11");
    const std::string id(APP_ID);
    // A plain GApplication with GTK started by hand: GtkApplication would add
    // session-manager and portal calls that hold the hotkeys back at start
    // (about 12 ms here) and that a program without windows of its own never
    // uses.
    impl_->app =
        g_application_new(id.c_str(), bus ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE);
    // Only in the first instance: a later launch hands over and ends.
    g_signal_connect(impl_->app, "startup", G_CALLBACK(+[](GApplication*, gpointer data) {
                         static_cast<Impl*>(data)->gtk_ready = gtk_init_check(nullptr, nullptr);
                     }),
                     impl_.get());
    g_signal_connect(impl_->app, "activate", G_CALLBACK(+[](GApplication* app, gpointer data) {
                         auto* self = static_cast<DesktopApp*>(data);
                         Impl& impl = *self->impl_;
                         if (impl.started) {
                             if (impl.hooks.second_launch) impl.hooks.second_launch("");
                             return;
                         }
                         impl.started = true;
                         if (!impl.gtk_ready) {
                             std::fprintf(stderr, "pelkora: cannot open the display\n");
                             impl.exit_code = 1;
                             return;
                         }
                         // No main window: the program lives in the tray until Quit.
                         g_application_hold(app);
                         self->loop_.set_running(true);
                         // Ending the session or Ctrl+C in a terminal quits like the tray's Quit.
                         for (int sig : {SIGTERM, SIGINT, SIGHUP})
                             g_unix_signal_add(
                                 sig,
                                 +[](gpointer loop) -> gboolean {
                                     static_cast<EventLoop*>(loop)->quit(0);
                                     return G_SOURCE_CONTINUE;
                                 },
                                 static_cast<EventLoop*>(&self->loop_));
                         if (!impl.hooks.start()) {
                             impl.exit_code = 1;
                             g_application_quit(app);
                         }
                     }),
                     this);
    // Later launches with a request (--run, --menu) call this action on the bus.
    GSimpleAction* request = g_simple_action_new(kRequestAction, G_VARIANT_TYPE_STRING);
    g_signal_connect(request, "activate",
                     G_CALLBACK(+[](GSimpleAction*, GVariant* parameter, gpointer data) {
                         Impl& impl = *static_cast<Impl*>(data);
                         if (!impl.started || !impl.hooks.second_launch || !parameter) return;
                         impl.hooks.second_launch(g_variant_get_string(parameter, nullptr));
                     }),
                     impl_.get());
    g_action_map_add_action(G_ACTION_MAP(impl_->app), G_ACTION(request));
    g_object_unref(request);
    if (!bus)
        fallback.listen([this](std::string line) {
            if (impl_->started && impl_->hooks.second_launch) impl_->hooks.second_launch(line);
        });

    // The arguments are not ours to interpret; GTK sees only the program name.
    char* args[] = {argc > 0 ? argv[0] : const_cast<char*>("pelkora"), nullptr};
    const int status = g_application_run(impl_->app, 1, args);
    loop_.set_running(false);
    if (status != 0) return status;
    return impl_->exit_code != 0 ? impl_->exit_code : loop_.exit_code();
}

Result<HandOver> DesktopApp::hand_over(std::string_view request) {
    if (have_session_bus()) return hand_over_on_bus(request);
    RuntimeDirInstance fallback(runtime_dir_base());
    // Being able to take the claim shows that no other instance holds it, so there is nobody to
    // send to.
    if (fallback.acquire()) return HandOver::none_running;
    if (auto sent = fallback.send(request); !sent) return fail(sent.error());
    return HandOver::delivered;
}

}  // namespace pelkora
