/*
 * Decides by a file lock which process is first, and passes one line from each later process to it
 * over a Unix socket. acquire() must succeed before listen(), which removes whatever socket file
 * it finds. Each accepted connection gets its own LineReader, which reads on the main context,
 * frees itself when done and reaches the handler through a weak pointer. send() is the blocking
 * other end and needs no lock.
 */
#include "platform/linux/services/runtime_dir_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>

namespace pelkora {

namespace {

// A deadline for the whole line: it is set once in start() and not renewed by later reads, so a
// peer sending byte by byte cannot stretch it.
constexpr guint kReadSeconds = 5;
constexpr guint kSendSeconds = 5;

using Handler = std::function<void(std::string)>;

// One connection's line, read without ever blocking the event loop.
class LineReader {
public:
    // The reader owns itself: no caller keeps a pointer, and finish() deletes it once the read
    // chain ends.
    static void start(GSocketConnection* connection, std::weak_ptr<Handler> handler) {
        auto* self = new LineReader(connection, std::move(handler));
        self->timeout_ = g_timeout_add_seconds(
            kReadSeconds,
            +[](gpointer data) {
                auto* reader = static_cast<LineReader*>(data);
                // Returning G_SOURCE_REMOVE ends this source, so the id is cleared first, or the
                // destructor would remove it a second time.
                reader->timeout_ = 0;
                // Only cancel here. The pending read still holds the reader's pointer; it
                // completes with an error, and on_read() then deletes the reader.
                g_cancellable_cancel(reader->cancel_);
                return G_SOURCE_REMOVE;
            },
            self);
        self->read_more();
    }

private:
    // The service drops its reference to the connection after the "incoming" signal, so the reader
    // takes its own.
    LineReader(GSocketConnection* connection, std::weak_ptr<Handler> handler)
        : connection_(G_SOCKET_CONNECTION(g_object_ref(connection))),
          cancel_(g_cancellable_new()),
          handler_(std::move(handler)) {}
    ~LineReader() {
        if (timeout_ != 0) g_source_remove(timeout_);
        g_io_stream_close(G_IO_STREAM(connection_), nullptr, nullptr);
        g_object_unref(connection_);
        g_object_unref(cancel_);
    }

    void read_more() {
        GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection_));
        g_input_stream_read_async(
            in, buffer_, sizeof buffer_, G_PRIORITY_DEFAULT, cancel_,
            +[](GObject* stream, GAsyncResult* result, gpointer data) {
                static_cast<LineReader*>(data)->on_read(G_INPUT_STREAM(stream), result);
            },
            this);
    }

    // Runs with no read pending, so finishing here is allowed. Nothing may touch the members after
    // finish() or deliver(), as the reader is gone by then.
    void on_read(GInputStream* in, GAsyncResult* result) {
        const gssize n = g_input_stream_read_finish(in, result, nullptr);
        if (n < 0) return finish();  // an error, or the peer took too long
        if (n == 0) return deliver(line_);
        line_.append(buffer_, static_cast<std::size_t>(n));
        // The limit excludes the newline: with 250 bytes held and 128 more read, a newline at
        // index 256 gives a 256-byte line, while one at index 257 fails this test and the size
        // check below drops the connection. Bytes after the newline are ignored.
        if (const auto end = line_.find('\n');
            end != std::string::npos && end <= RuntimeDirInstance::kMaxLine)
            return deliver(line_.substr(0, end));
        if (line_.size() > RuntimeDirInstance::kMaxLine) return finish();
        read_more();
    }

    void deliver(const std::string& line) {
        // lock() holds the handler for the length of the call, even if the instance goes away
        // during it.
        if (line.size() <= RuntimeDirInstance::kMaxLine)
            if (const auto handler = handler_.lock(); handler && *handler) (*handler)(line);
        finish();
    }
    void finish() { delete this; }

    GSocketConnection* connection_;
    GCancellable* cancel_;
    std::weak_ptr<Handler> handler_;
    guint timeout_ = 0;
    std::string line_;
    char buffer_[128];
};

}  // namespace

RuntimeDirInstance::RuntimeDirInstance(std::string base)
    : lock_path_(base + ".lock"), socket_path_(base + ".sock") {}

RuntimeDirInstance::~RuntimeDirInstance() {
    // Goes first, so that readers still waiting find their weak pointer expired.
    on_request_.reset();
    if (service_) {
        g_socket_service_stop(service_);
        g_socket_listener_close(G_SOCKET_LISTENER(service_));
        g_object_unref(service_);
        // The socket file goes while the lock is still held; after close() a new first instance
        // could already have put its own socket at this path.
        unlink(socket_path_.c_str());
    }
    if (fd_ >= 0) close(fd_);
}

bool RuntimeDirInstance::acquire() {
    // The lock belongs to the open descriptor, not to the file's existence, so a file left by a
    // crash blocks nobody and is not removed. O_CLOEXEC keeps started programs from holding the
    // lock on.
    fd_ = open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return true;  // cannot tell: better two instances than none
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
    close(fd_);
    fd_ = -1;
    return false;
}

void RuntimeDirInstance::listen(std::function<void(std::string)> on_request) {
    on_request_ = std::make_shared<Handler>(std::move(on_request));
    // A socket file left by a crash would make the bind fail with the address in use.
    unlink(socket_path_.c_str());
    service_ = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(socket_path_.c_str());
    const gboolean ok =
        g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                      G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr);
    g_object_unref(address);
    if (!ok) return;
    g_signal_connect(
        service_, "incoming",
        G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*, gpointer self) {
            LineReader::start(connection, static_cast<RuntimeDirInstance*>(self)->on_request_);
            return TRUE;
        }),
        this);
    g_socket_service_start(service_);
}

Result<void> RuntimeDirInstance::send(std::string_view request) const {
    GSocketClient* client = g_socket_client_new();
    g_socket_client_set_timeout(client, kSendSeconds);
    GSocketAddress* address = g_unix_socket_address_new(socket_path_.c_str());
    GError* error = nullptr;
    GSocketConnection* connection =
        g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, &error);
    g_object_unref(address);
    g_object_unref(client);
    if (connection) {
        const std::string line = std::string(request) + "\n";
        GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
        // The close reports into the same error, which must still be null then, so it is reached
        // only after a complete write.
        if (g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, &error))
            g_io_stream_close(G_IO_STREAM(connection), nullptr, &error);
        g_object_unref(connection);
    }
    if (!error) return {};
    std::string message = "cannot reach the running copy: " + std::string(error->message);
    g_error_free(error);
    return fail(message);
}

}  // namespace pelkora
