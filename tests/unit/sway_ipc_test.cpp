// sway's IPC client against a stand-in socket that answers as told: good
// replies, broken framing, oversized or non-JSON payloads, silence.

#include "platform/linux/wayland/sway_ipc.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace pelkora {
namespace {

// Answers each request on each connection with the next scripted bytes
// ("" = keep silent), until the script runs out.
class StandInSway {
public:
    // Listens before the thread starts and before the constructor returns, so a client can connect
    // at once and wait in the backlog until accept runs. The process id in the path keeps parallel
    // test processes apart, but two instances in one process would share it.
    explicit StandInSway(std::vector<std::string> script) : script_(std::move(script)) {
        path_ = std::filesystem::temp_directory_path() /
                ("pelkora-sway-ipc-" + std::to_string(getpid()) + ".sock");
        // bind fails on a path that exists, so a socket file left by a crashed run has to go
        // first.
        std::filesystem::remove(path_);
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 4);
        thread_ = std::thread([this] { serve(); });
    }
    ~StandInSway() {
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
        std::filesystem::remove(path_);
    }
    std::string path() const { return path_.string(); }

private:
    // next runs on across connections, so a client that reconnects gets the following answer, not
    // the first one again. The request's type and text are not looked at.
    void serve() {
        std::size_t next = 0;
        while (next < script_.size()) {
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            char header[sway::kHeaderSize];
            while (next < script_.size() &&
                   recv(client, header, sizeof header, MSG_WAITALL) == sizeof header) {
                std::uint32_t length = 0;
                // The length follows the six bytes of magic, in host byte order. The payload must
                // be read off too, or its bytes would be taken for the next header.
                std::memcpy(&length, header + 6, 4);
                std::string payload(length, '\0');
                if (length > 0) recv(client, payload.data(), length, MSG_WAITALL);
                const std::string& answer = script_[next++];
                if (answer.empty()) break;  // silence
                send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
            // Held open until the client gives up on it.
            char rest = 0;
            // Closing at once would show the client an end of stream instead of silence, and the
            // timeout would go untested.
            while (recv(client, &rest, 1, 0) > 0) {
            }
            close(client);
        }
    }

    std::filesystem::path path_;
    std::vector<std::string> script_;
    int listener_ = -1;
    std::thread thread_;
};

constexpr std::uint32_t kCommand = 0;

TEST(SwayIpc, CommandsSucceedOrCarrySwaysErrorText) {
    // The replies are used in order, one per command. A single failed entry refuses the whole
    // list, with its error text if it has one and a general message if not.
    StandInSway sway(
        {sway::frame(kCommand, R"([{"success": true}, {"success": true}])"),
         sway::frame(kCommand,
                     R"([{"success": true}, {"success": false, "error": "Unknown command"}])"),
         sway::frame(kCommand, R"([{"success": false}])"),
         sway::frame(kCommand, R"({"success": true})")});
    auto ipc = SwayIpc::connect(sway.path());
    ASSERT_TRUE(ipc) << ipc.error().message;
    EXPECT_TRUE((*ipc)->command("focus left, focus right"));
    const auto refused = (*ipc)->command("nonsense");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Unknown command");
    EXPECT_EQ((*ipc)->command("x").error().message, "sway refused the command");
    EXPECT_EQ((*ipc)->command("x").error().message, "sway's answer to a command is not a list");
}

TEST(SwayIpc, BrokenRepliesFailAndTheNextRequestConnectsAfresh) {
    std::string wrong_magic = sway::frame(kCommand, "[]");
    wrong_magic[1] = '4';
    std::string oversized = sway::frame(kCommand, "");
    // Only the length field is changed and no payload follows, so the client has to refuse on the
    // header alone.
    const std::uint32_t huge = sway::kMaxPayload + 1;
    std::memcpy(oversized.data() + 6, &huge, 4);
    // Four bad replies and a good one meet five commands. Each failure must use up exactly one
    // entry; a silent retry inside the client would shift the messages expected below.
    StandInSway sway({wrong_magic, oversized, sway::frame(kCommand, "[{\"succ"),
                      sway::frame(4, R"([{"success": true}])"),
                      sway::frame(kCommand, R"([{"success": true}])")});
    auto ipc = SwayIpc::connect(sway.path());
    ASSERT_TRUE(ipc) << ipc.error().message;
    EXPECT_EQ((*ipc)->command("a").error().message,
              "sway's reply does not start with the IPC magic");
    EXPECT_NE((*ipc)->command("b").error().message.find("too large"), std::string::npos);
    EXPECT_EQ((*ipc)->command("c").error().message, "sway's reply is not JSON");
    EXPECT_NE((*ipc)->command("d").error().message.find("different request"), std::string::npos);
    EXPECT_TRUE((*ipc)->command("e"));
}

TEST(SwayIpc, ASilentPeerTimesOutAndAMissingOneIsNamed) {
    StandInSway sway({""});
    auto ipc = SwayIpc::connect(sway.path());
    ASSERT_TRUE(ipc) << ipc.error().message;
    EXPECT_EQ((*ipc)->command("a").error().message, "sway did not answer in time");

    const auto missing = SwayIpc::connect("/nonexistent/sway-ipc.sock");
    ASSERT_FALSE(missing);
    EXPECT_NE(
        missing.error().message.find("cannot reach sway's IPC socket /nonexistent/sway-ipc.sock"),
        std::string::npos);
}

TEST(SwayEvents, EventsArriveUntilABrokenOneEndsTheStream) {
    // One request (the subscription) is answered with everything at once.
    const std::string events = sway::frame(2, R"({"success": true})") +
                               sway::frame(sway::kBindingEvent, R"({"change": "run"})") +
                               sway::frame(sway::kBindingEvent, R"([1, 2])") + "i3-ipX garbage";
    StandInSway sway({events});
    // These are declared before the stream, so they outlive it and the callbacks that refer to
    // them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> seen;
    std::string ended;
    auto stream = SwayEvents::subscribe(
        sway.path(), {"binding"},
        [&](std::uint32_t type, const nlohmann::json& payload) {
            const std::lock_guard lock(mutex);
            seen.push_back(std::to_string(type & ~sway::kEventBit) + " " + payload.dump());
        },
        [&](const std::string& reason) {
            const std::lock_guard lock(mutex);
            ended = reason;
            changed.notify_all();
        });
    ASSERT_TRUE(stream) << stream.error().message;
    std::unique_lock lock(mutex);
    // The predicate also covers a stream that ended before the wait began, and the limit turns a
    // hang into a failure. As lock is declared after stream, the mutex is free again when the
    // stream is destroyed.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return !ended.empty(); }));
    EXPECT_EQ(seen, (std::vector<std::string>{R"(5 {"change":"run"})", "5 [1,2]"}));
    EXPECT_EQ(ended, "sway's reply does not start with the IPC magic");
}

TEST(SwayEvents, ARefusedSubscriptionFails) {
    // The frame itself is well formed, so the failure comes from success being false and not from
    // the framing.
    StandInSway sway({sway::frame(2, R"({"success": false})")});
    const auto stream = SwayEvents::subscribe(sway.path(), {"binding"},
                                              [](std::uint32_t, const nlohmann::json&) {});
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().message, "sway refused the event subscription");
}

}  // namespace
}  // namespace pelkora
