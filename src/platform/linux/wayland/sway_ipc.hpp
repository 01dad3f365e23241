#pragma once
// A client of sway's IPC socket ($SWAYSOCK): each message is the magic
// "i3-ipc", the payload's length and the message type (both 32-bit, host
// order), then a JSON payload. Replies are bounded in size and time; a
// reply that breaks the framing, is too large or is not JSON is a failure,
// and the connection is opened afresh for the next request.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "util/result.hpp"

namespace pelkora {

namespace sway {
// The message types we send.
enum class Message : std::uint32_t {
    run_command = 0,
    subscribe = 2,
    get_outputs = 3,
    get_tree = 4,
    get_binding_modes = 8,
    get_config = 9,
    get_binding_state = 12,
};
// Events carry the high bit and their number.
constexpr std::uint32_t kEventBit = 0x80000000u;
constexpr std::uint32_t kBindingEvent = kEventBit | 5;
constexpr std::uint32_t kShutdownEvent = kEventBit | 6;

// The largest reply taken: a tree of a few thousand windows fits easily.
constexpr std::uint32_t kMaxPayload = 32u << 20;
}  // namespace sway

// The socket's path from the environment; fails outside a sway session.
Result<std::string> sway_socket_path();

class SwayIpc {
public:
    static Result<std::unique_ptr<SwayIpc>> connect(std::string socket_path);
    ~SwayIpc();

    SwayIpc(const SwayIpc&) = delete;
    SwayIpc& operator=(const SwayIpc&) = delete;

    // One request and its reply, which must carry the same type; any thread.
    Result<nlohmann::json> request(sway::Message type, std::string_view payload = {});
    // Runs commands; the error is sway's own text for the first that failed.
    Result<void> command(std::string_view commands);

private:
    explicit SwayIpc(std::string socket_path) : path_(std::move(socket_path)) {}
    Result<void> open();

    std::mutex mutex_;
    std::string path_;
    int fd_ = -1;
};

// A connection subscribed to events, read on a thread of its own. Each
// event goes to `on_event` on that thread; a broken connection ends the
// thread and `on_end` runs there once with the reason.
class SwayEvents {
public:
    using OnEvent = std::function<void(std::uint32_t type, const nlohmann::json& payload)>;
    using OnEnd = std::function<void(const std::string& reason)>;

    static Result<std::unique_ptr<SwayEvents>> subscribe(const std::string& socket_path,
                                                         const std::vector<std::string>& events,
                                                         OnEvent on_event, OnEnd on_end = {});
    // Stops the thread and waits for it.
    ~SwayEvents();

    SwayEvents(const SwayEvents&) = delete;
    SwayEvents& operator=(const SwayEvents&) = delete;

private:
    SwayEvents(int fd, int wake, OnEvent on_event, OnEnd on_end);
    void read_events();

    int fd_;
    int wake_;  // an eventfd that ends the thread's wait
    OnEvent on_event_;
    OnEnd on_end_;
    std::thread thread_;
};

namespace sway {
// A member of a reply when it is there with the expected type; a hostile
// or broken reply gives none rather than an exception.
std::optional<std::string> string_field(const nlohmann::json& object, const char* name);
bool true_field(const nlohmann::json& object, const char* name);

// The framing, apart from the socket, for the parser's tests.
std::string frame(std::uint32_t type, std::string_view payload);
struct Header {
    std::uint32_t length = 0;
    std::uint32_t type = 0;
};
inline constexpr std::size_t kHeaderSize = 14;
// Reads the 14 header bytes; fails on a wrong magic or an oversized length.
Result<Header> parse_header(std::string_view bytes);
}  // namespace sway

}  // namespace pelkora
