/*
 * Runs scripts in a window's page on behalf of clients of a unix socket. Each connection gets one
 * heap-allocated Question, handed as user data from on_incoming to on_line, ask and on_evaluated
 * until it is answered or dropped. The steps are main-loop callbacks, so nothing here takes a
 * lock. The Listener owns the socket and a shared token that questions hold weakly: a line
 * arriving after the readout is gone never reaches the shell.
 */
#include "platform/linux/gtk/test_readout.hpp"

#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/linux/gtk/gtk_window_shell.hpp"

namespace pelkora {

namespace {

// One question on one connection; freed once it is answered.
struct Question {
    GtkWindowShell* shell = nullptr;
    // Expires with the Listener; on_line checks it before anything uses the shell pointer.
    std::weak_ptr<int> alive;
    GSocketConnection* connection = nullptr;
    GDataInputStream* in = nullptr;
    unsigned long window_id = 0;

    ~Question() {
        if (in) g_object_unref(in);
        if (connection) {
            g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
            g_object_unref(connection);
        }
    }
};

// Consumes q: the line is written synchronously, then deleting q closes the connection. Callers
// must not touch q afterwards.
void answer(Question* q, const nlohmann::json& reply) {
    const std::string line =
        reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(q->connection));
    g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr);
    delete q;
}

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
    auto* q = static_cast<Question*>(data);
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        answer(q, {{"error", error ? error->message : "no value"}});
        if (error) g_error_free(error);
        return;
    }
    // The reply carries text in either case: a script yielding the number 2 gives "2", and a null
    // result becomes the text null.
    char* text =
        jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
    answer(q, {{"value", text ? text : "null"}, {"window_id", q->window_id}});
    g_free(text);
    g_object_unref(value);
}

void ask(Question* q, const std::string& line) {
    // With exceptions off, malformed JSON parses to a discarded value, which is not an object and
    // so gets the same error answer as a wrong shape.
    nlohmann::json request = nlohmann::json::parse(line, nullptr, false);
    if (!request.is_object() || !request.contains("window") || !request["window"].is_string() ||
        !request.contains("script") || !request["script"].is_string()) {
        answer(q, {{"error", "expected {\"window\": label, \"script\": text}"}});
        return;
    }
    GtkWindow* window = q->shell->gtk_window(request["window"].get<std::string>());
    if (!window) {
        answer(q, {{"error", "no window"}});
        return;
    }
    // The id stays 0 if the window has no GdkWindow yet or is not on X11.
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window)); gdk && GDK_IS_X11_WINDOW(gdk))
        q->window_id = gdk_x11_window_get_xid(gdk);
    const std::string script = request["script"].get<std::string>();
    auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        on_evaluated, q);
}

void on_line(GObject* source, GAsyncResult* result, gpointer data) {
    auto* q = static_cast<Question*>(data);
    gsize length = 0;
    char* line = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result,
                                                           &length, nullptr);
    // A null line means the client closed without sending anything, or the read failed; there is
    // nothing to answer, so the question is just freed.
    if (!line || q->alive.expired()) {
        g_free(line);
        delete q;
        return;
    }
    ask(q, line);
    g_free(line);
}

}  // namespace

struct TestReadout::Listener {
    GtkWindowShell& shell;
    GSocketService* service = nullptr;
    std::string path;
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                                gpointer self) {
        auto* listener = static_cast<Listener*>(self);
        auto* q = new Question;
        q->shell = &listener->shell;
        q->alive = listener->alive;
        // The question takes its own reference because the read finishes after this handler has
        // returned.
        q->connection = G_SOCKET_CONNECTION(g_object_ref(connection));
        q->in = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)));
        g_data_input_stream_read_line_async(q->in, G_PRIORITY_DEFAULT, nullptr, on_line, q);
        return TRUE;
    }

    ~Listener() {
        if (service) {
            // Accepting ends first, so on_incoming cannot run with a dead listener. The token is
            // released only after this body, as the members are destroyed.
            g_socket_service_stop(service);
            g_socket_listener_close(G_SOCKET_LISTENER(service));
            g_object_unref(service);
            ::unlink(path.c_str());
        }
    }
};

TestReadout::TestReadout(GtkWindowShell& shell) {
    // Test builds can also have the idle pages let go of sooner, or never.
    if (const char* idle = std::getenv("PELKORA_TEST_IDLE_RELEASE_MS"); idle && *idle)
        shell.set_idle_release(std::chrono::milliseconds(std::strtoll(idle, nullptr, 10)));
    // Unset or empty opens no socket and leaves listener_ null; the idle setting above applies
    // either way.
    const char* path = std::getenv("PELKORA_TEST_READOUT");
    if (!path || !*path) return;
    // The path needs room for its terminating null: with a 108-byte sun_path, 107 characters fit
    // and 108 are refused.
    if (std::strlen(path) >= sizeof(sockaddr_un::sun_path)) {
        std::cerr << "pelkora: readout: the socket path is too long" << std::endl;
        return;
    }
    // The temporary dies here with a null service, so its destructor leaves the path alone. The
    // unlink that follows clears a leftover socket file, which would make the bind fail.
    auto listener = std::make_unique<Listener>(Listener{shell, nullptr, path});
    ::unlink(path);
    GSocketAddress* address = g_unix_socket_address_new(path);
    listener->service = g_socket_service_new();
    GError* error = nullptr;
    const bool added = g_socket_listener_add_address(
        G_SOCKET_LISTENER(listener->service), address, G_SOCKET_TYPE_STREAM,
        G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
    g_object_unref(address);
    if (!added) {
        std::cerr << "pelkora: readout: " << (error ? error->message : "cannot listen")
                  << std::endl;
        if (error) g_error_free(error);
        return;
    }
    // The raw pointer stays valid after the move into listener_, since only ownership changes
    // hands.
    g_signal_connect(listener->service, "incoming", G_CALLBACK(&Listener::on_incoming),
                     listener.get());
    g_socket_service_start(listener->service);
    listener_ = std::move(listener);
}

// Defined here because unique_ptr needs the complete Listener to delete it.
TestReadout::~TestReadout() = default;

}  // namespace pelkora
