#include "platform/linux/desktop_app.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <string>

#include "platform/paths.hpp"

namespace pelkora {

namespace {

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

// Without a session bus, GtkApplication cannot tell instances apart: a lock
// file decides who is first and a socket beside it carries "come forward".
class RuntimeDirGuard {
public:
    RuntimeDirGuard() {
        const std::string base = std::string(g_get_user_runtime_dir()) + "/" + std::string(APP_ID);
        lock_path_ = base + ".lock";
        socket_path_ = base + ".sock";
    }
    ~RuntimeDirGuard() {
        if (service_) {
            g_socket_service_stop(service_);
            g_object_unref(service_);
            unlink(socket_path_.c_str());
        }
        if (fd_ >= 0) close(fd_);
    }

    // True when this process is the first.
    bool acquire() {
        fd_ = open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) return true;  // cannot tell: better two instances than none
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
        close(fd_);
        fd_ = -1;
        return false;
    }

    void listen(std::function<void()> on_knock) {
        on_knock_ = std::move(on_knock);
        unlink(socket_path_.c_str());
        service_ = g_socket_service_new();
        GSocketAddress* address = g_unix_socket_address_new(socket_path_.c_str());
        const gboolean ok = g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address,
                                                          G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT,
                                                          nullptr, nullptr, nullptr);
        g_object_unref(address);
        if (!ok) return;
        g_signal_connect(service_, "incoming",
                         G_CALLBACK(+[](GSocketService*, GSocketConnection*, GObject*, gpointer self) {
                             static_cast<RuntimeDirGuard*>(self)->on_knock_();
                             return FALSE;
                         }),
                         this);
        g_socket_service_start(service_);
    }

    void knock() const {
        GSocketClient* client = g_socket_client_new();
        GSocketAddress* address = g_unix_socket_address_new(socket_path_.c_str());
        GSocketConnection* connection =
            g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
        if (connection) {
            g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
            g_object_unref(connection);
        }
        g_object_unref(address);
        g_object_unref(client);
    }

private:
    std::string lock_path_;
    std::string socket_path_;
    int fd_ = -1;
    GSocketService* service_ = nullptr;
    std::function<void()> on_knock_;
};

}  // namespace

struct DesktopApp::Impl {
    GtkApplication* app = nullptr;
    DesktopHooks hooks;
    bool started = false;
    int exit_code = 0;
};

DesktopApp::DesktopApp()
    : impl_(std::make_unique<Impl>()),
      loop_([this] {
          if (impl_->app) g_application_quit(G_APPLICATION(impl_->app));
      }) {}

DesktopApp::~DesktopApp() {
    if (impl_->app) g_object_unref(impl_->app);
}

int DesktopApp::run(int argc, char** argv, DesktopHooks hooks) {
    impl_->hooks = std::move(hooks);
    const bool bus = have_session_bus();
    RuntimeDirGuard fallback;
    if (!bus && !fallback.acquire()) {
        fallback.knock();
        return 0;
    }

    // Placing popups by coordinates, global hotkeys and keystrokes need X11;
    // under Wayland the program runs through XWayland.
    gdk_set_allowed_backends("x11");
    const std::string id(APP_ID);
    impl_->app = gtk_application_new(id.c_str(), bus ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE);
    g_signal_connect(impl_->app, "activate", G_CALLBACK(+[](GApplication* app, gpointer data) {
                         auto* self = static_cast<DesktopApp*>(data);
                         Impl& impl = *self->impl_;
                         if (impl.started) {
                             if (impl.hooks.second_launch) impl.hooks.second_launch();
                             return;
                         }
                         impl.started = true;
                         // No main window: the program lives in the tray until Quit.
                         g_application_hold(app);
                         self->loop_.set_running(true);
                         // Ending the session or Ctrl+C in a terminal quits like the tray's Quit.
                         for (int sig : {SIGTERM, SIGINT, SIGHUP})
                             g_unix_signal_add(sig, +[](gpointer loop) -> gboolean {
                                 static_cast<EventLoop*>(loop)->quit(0);
                                 return G_SOURCE_CONTINUE;
                             }, static_cast<EventLoop*>(&self->loop_));
                         if (!impl.hooks.start()) {
                             impl.exit_code = 1;
                             g_application_quit(app);
                         }
                     }),
                     this);
    if (!bus) fallback.listen([this] {
        if (impl_->started && impl_->hooks.second_launch) impl_->hooks.second_launch();
    });

    // The arguments are not ours to interpret; GTK sees only the program name.
    char* args[] = {argc > 0 ? argv[0] : const_cast<char*>("pelkora"), nullptr};
    const int status = g_application_run(G_APPLICATION(impl_->app), 1, args);
    loop_.set_running(false);
    if (status != 0) return status;
    return impl_->exit_code != 0 ? impl_->exit_code : loop_.exit_code();
}

}  // namespace pelkora
