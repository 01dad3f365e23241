/*
 * Frames requests to sway's IPC socket, waits for the matching replies and feeds subscribed events
 * to a callback. Both connection classes share the same path: a frame is written whole, then
 * exactly one header and one body are read and parsed. Requests take turns under a mutex and reuse
 * one connection, which is dropped on any failure and reopened by the next request. Events have a
 * separate connection and thread, and an eventfd polled beside the socket lets the destructor end
 * that thread's unbounded wait.
 */
#include "platform/linux/wayland/sway_ipc.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

namespace pelkora {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// An array of characters, not a string literal: sizeof must be 6, and a terminating NUL would push
// the length field out of place.
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
// sway answers at once; this only bounds a peer that stopped answering.
constexpr auto kReplyWait = 5s;

std::string system_error(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// On success the caller owns the descriptor.
Result<int> connect_socket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The terminating NUL must fit too: with Linux's 108-byte sun_path, 107 characters are the
    // most that pass.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return fail("sway's IPC socket path is unusable: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(system_error("cannot make a socket"));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // The text is built before close(), which may overwrite errno.
        const std::string error = system_error(("cannot reach sway's IPC socket " + path).c_str());
        close(fd);
        return fail(error);
    }
    return fd;
}

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // send() may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
        // turns a closed peer into an EPIPE error instead of a SIGPIPE that would end the process.
        const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return fail(system_error("cannot write to sway"));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Exactly `size` bytes before `until`; with `wake`, also stops once that
// file descriptor becomes readable.
Result<std::string> read_exact(int fd, std::size_t size, std::optional<Clock::time_point> until,
                               int wake = -1) {
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        int timeout = -1;
        if (until) {
            // Worked out afresh on each turn, so signals and partial reads do not extend the
            // deadline. Rounding up matters at the end: 0.3 ms left becomes 1, where rounding down
            // would give 0 and fail early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now());
            if (left.count() <= 0) return fail("sway did not answer in time");
            timeout = static_cast<int>(left.count());
        }
        const int ready = poll(fds, wake >= 0 ? 2 : 1, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return fail(system_error("cannot wait for sway"));
        if (ready == 0) return fail("sway did not answer in time");
        // Looked at before the data, so a steady stream of events cannot hold back a stop.
        // read_events() compares this exact text to tell a stop from a failure.
        if (wake >= 0 && (fds[1].revents & POLLIN) != 0) return fail("stopped");
        // Asks for no more than is missing, which leaves the start of a following message in the
        // socket.
        const ssize_t n = recv(fd, bytes.data() + done, size - done, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return fail(system_error("cannot read from sway"));
        if (n == 0) return fail("sway closed the IPC connection");
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

// A received message; sway::Message is the enum of request types.
struct Message {
    std::uint32_t type = 0;
    nlohmann::json payload;
};

// One whole message. Without `until` the wait for its first byte is
// unbounded (events), the rest of it then gets the usual time.
Result<Message> read_message(int fd, std::optional<Clock::time_point> until, int wake = -1) {
    auto head = read_exact(fd, sway::kHeaderSize, until, wake);
    if (!head) return fail(head.error());
    auto header = sway::parse_header(*head);
    if (!header) return fail(header.error());
    // A request's header and body share one deadline. For events the five seconds start here,
    // after the header has come.
    auto body = read_exact(fd, header->length, until.value_or(Clock::now() + kReplyWait), wake);
    if (!body) return fail(body.error());
    // Parsing without exceptions gives a discarded value for bad input, which includes the empty
    // body of a zero length.
    auto json = nlohmann::json::parse(*body, nullptr, false);
    if (json.is_discarded()) return fail("sway's reply is not JSON");
    return Message{header->type, std::move(json)};
}

}  // namespace

namespace sway {

std::optional<std::string> string_field(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// A missing member, the string "true" and the number 1 all count as false.
bool true_field(const nlohmann::json& object, const char* name) {
    if (!object.is_object()) return false;
    const auto it = object.find(name);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// An empty payload makes a 14-byte frame (6 + 4 + 4) with length 0; a payload of 6 bytes makes 20.
std::string frame(std::uint32_t type, std::string_view payload) {
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string bytes(kMagic, sizeof kMagic);
    bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
    bytes.append(reinterpret_cast<const char*>(&type), sizeof type);
    bytes.append(payload);
    return bytes;
}

Result<Header> parse_header(std::string_view bytes) {
    // The size is tested first, so neither memcmp nor the copies below can read past the end.
    if (bytes.size() != kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return fail("sway's reply does not start with the IPC magic");
    Header header;
    // Copied rather than read through a pointer, since offset 6 is not aligned for a 32-bit
    // integer.
    std::memcpy(&header.length, bytes.data() + 6, 4);
    std::memcpy(&header.type, bytes.data() + 10, 4);
    // Checked before read_message() allocates a body of this length. Exactly 32 MiB (33554432
    // bytes) still passes.
    if (header.length > kMaxPayload)
        return fail("sway's reply is too large (" + std::to_string(header.length) + " bytes)");
    return header;
}

}  // namespace sway

Result<std::string> sway_socket_path() {
    const char* path = std::getenv("SWAYSOCK");
    if (path == nullptr || *path == '\0') return fail("not a sway session: SWAYSOCK is not set");
    return std::string(path);
}

// Opens the socket at once, so a bad path fails here and not at the first request.
Result<std::unique_ptr<SwayIpc>> SwayIpc::connect(std::string socket_path) {
    std::unique_ptr<SwayIpc> ipc(new SwayIpc(std::move(socket_path)));
    if (auto opened = ipc->open(); !opened) return fail(opened.error());
    return ipc;
}

SwayIpc::~SwayIpc() {
    if (fd_ >= 0) close(fd_);
}

// Overwrites fd_, so it may be called only while no descriptor is held; request() calls it under
// mutex_.
Result<void> SwayIpc::open() {
    auto fd = connect_socket(path_);
    if (!fd) return fail(fd.error());
    fd_ = *fd;
    return {};
}

Result<nlohmann::json> SwayIpc::request(sway::Message type, std::string_view payload) {
    // Held from the write to the end of the reply, so that two threads cannot read each other's
    // answers.
    const std::lock_guard lock(mutex_);
    // An earlier failure left no connection. The failed request itself is not repeated; the next
    // caller reconnects here.
    if (fd_ < 0) {
        if (auto opened = open(); !opened) return fail(opened.error());
    }
    const auto wanted = static_cast<std::uint32_t>(type);
    auto reply = [&]() -> Result<Message> {
        if (auto sent = write_all(fd_, sway::frame(wanted, payload)); !sent)
            return fail(sent.error());
        return read_message(fd_, Clock::now() + kReplyWait);
    }();
    if (reply && reply->type != wanted)
        reply =
            fail("sway answered a different request (type " + std::to_string(reply->type) + ")");
    if (!reply) {
        // Whatever is left of the reply would be read as the next one.
        close(fd_);
        fd_ = -1;
        return fail(reply.error());
    }
    return std::move(reply->payload);
}

Result<void> SwayIpc::command(std::string_view commands) {
    auto reply = request(sway::Message::run_command, commands);
    if (!reply) return fail(reply.error());
    if (!reply->is_array()) return fail("sway's answer to a command is not a list");
    // The first failed outcome decides the result, though commands listed before it may have taken
    // effect. An empty list counts as success.
    for (const auto& outcome : *reply) {
        if (sway::true_field(outcome, "success")) continue;
        return fail(sway::string_field(outcome, "error").value_or("sway refused the command"));
    }
    return {};
}

Result<std::unique_ptr<SwayEvents>> SwayEvents::subscribe(const std::string& socket_path,
                                                          const std::vector<std::string>& events,
                                                          OnEvent on_event, OnEnd on_end) {
    auto fd = connect_socket(socket_path);
    if (!fd) return fail(fd.error());
    auto subscribed = [&]() -> Result<void> {
        const auto type = static_cast<std::uint32_t>(sway::Message::subscribe);
        if (auto sent = write_all(*fd, sway::frame(type, nlohmann::json(events).dump())); !sent)
            return fail(sent.error());
        auto reply = read_message(*fd, Clock::now() + kReplyWait);
        if (!reply) return fail(reply.error());
        if (reply->type != type || !sway::true_field(reply->payload, "success"))
            return fail("sway refused the event subscription");
        return {};
    }();
    // The eventfd is made only after sway has accepted, so a negative value means either failure;
    // the lines below tell them apart.
    const int wake = subscribed ? eventfd(0, EFD_CLOEXEC) : -1;
    if (!subscribed || wake < 0) {
        const std::string error =
            subscribed ? system_error("cannot make an eventfd") : subscribed.error().message;
        close(*fd);
        return fail(error);
    }
    return std::unique_ptr<SwayEvents>(
        new SwayEvents(*fd, wake, std::move(on_event), std::move(on_end)));
}

SwayEvents::SwayEvents(int fd, int wake, OnEvent on_event, OnEnd on_end)
    : fd_(fd), wake_(wake), on_event_(std::move(on_event)), on_end_(std::move(on_end)) {
    // Started in the body, when the descriptors and callbacks the thread uses are already set.
    thread_ = std::thread([this] { read_events(); });
}

SwayEvents::~SwayEvents() {
    // Making the eventfd readable ends the poll in read_exact(). The join must come before the
    // closes, or the thread could poll a descriptor number already reused. Destroying the object
    // from one of its own callbacks would make the thread join itself.
    const std::uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
    thread_.join();
    close(fd_);
    close(wake_);
}

void SwayEvents::read_events() {
    for (;;) {
        auto message = read_message(fd_, std::nullopt, wake_);
        if (!message) {
            // A requested stop is silent; on_end_ hears of other failures.
            if (message.error().message != "stopped" && on_end_) on_end_(message.error().message);
            return;
        }
        // Messages without the high bit are replies, not events.
        if ((message->type & sway::kEventBit) == 0) continue;
        try {
            on_event_(message->type, message->payload);
        } catch (const std::exception& e) {
            // An exception leaving the thread's function would terminate the process, so it ends
            // the subscription with a reason instead.
            if (on_end_) on_end_(std::string("an event could not be handled: ") + e.what());
            return;
        }
    }
}

}  // namespace pelkora
