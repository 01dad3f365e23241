// One instance without a session bus: the lock decides who is first, the
// socket carries each later launch's line, and whatever else reaches that
// socket neither stalls the first instance nor gets through as a request.

#include "platform/linux/services/runtime_dir_instance.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop/pump.hpp"

namespace pelkora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RuntimeDirInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "pelkora-rdi.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        base = (dir / "app").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    // A raw peer on the socket, as any local program could be; -1 when it cannot connect.
    int connect_raw() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = base + ".sock";
        std::copy(path.begin(), path.end(), address.sun_path);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    static void write_all(int fd, const std::string& bytes) {
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    fs::path dir;
    std::string base;
};

TEST_F(RuntimeDirInstanceTest, TheFirstHearsEachLaterLaunchsLineAndNoOneOnceItIsGone) {
    auto first = std::make_unique<RuntimeDirInstance>(base);
    ASSERT_TRUE(first->acquire());
    std::vector<std::string> heard;
    first->listen([&](std::string line) { heard.push_back(std::move(line)); });

    RuntimeDirInstance later(base);
    EXPECT_FALSE(later.acquire());
    ASSERT_TRUE(later.send("--run santrauka"));
    ASSERT_TRUE(test::pump_until([&] { return heard.size() == 1; }));
    ASSERT_TRUE(later.send(""));
    ASSERT_TRUE(later.send("--menu"));
    ASSERT_TRUE(test::pump_until([&] { return heard.size() == 3; }));
    EXPECT_EQ(heard, (std::vector<std::string>{"--run santrauka", "", "--menu"}));

    // A peer that says nothing and closes is a plain relaunch, as it always was.
    const int quiet = connect_raw();
    ASSERT_GE(quiet, 0);
    ::close(quiet);
    ASSERT_TRUE(test::pump_until([&] { return heard.size() == 4; }));
    EXPECT_EQ(heard.back(), "");

    first.reset();
    RuntimeDirInstance next(base);
    EXPECT_TRUE(next.acquire()) << "the lock goes with the first";
    EXPECT_FALSE(later.send("--menu")) << "nobody listens any more";
}

TEST_F(RuntimeDirInstanceTest, AStalledTooLongOrBrokenPeerIsDroppedAndOthersStillGetThrough) {
    RuntimeDirInstance first(base);
    ASSERT_TRUE(first.acquire());
    std::vector<std::string> heard;
    first.listen([&](std::string line) { heard.push_back(std::move(line)); });

    // Connects and never writes nor closes.
    const int stalled = connect_raw();
    ASSERT_GE(stalled, 0);
    // Endless bytes without a newline.
    const int flood = connect_raw();
    ASSERT_GE(flood, 0);
    ASSERT_NO_FATAL_FAILURE(write_all(flood, std::string(RuntimeDirInstance::kMaxLine + 1, 'x')));
    // Too long a line, then a good one after it on the same connection.
    const int long_line = connect_raw();
    ASSERT_GE(long_line, 0);
    ASSERT_NO_FATAL_FAILURE(
        write_all(long_line, std::string(RuntimeDirInstance::kMaxLine + 10, 'y') + "\n--menu\n"));
    ::close(long_line);
    // A line in pieces, with binary bytes, and what follows its newline ignored.
    const int pieces = connect_raw();
    ASSERT_GE(pieces, 0);
    ASSERT_NO_FATAL_FAILURE(write_all(pieces, std::string("--run\0\xff", 7)));
    test::pump_for(100ms);
    ASSERT_NO_FATAL_FAILURE(write_all(pieces, " x\nsecond line\n"));

    RuntimeDirInstance later(base);
    ASSERT_TRUE(later.send("--run vertimas"));
    ASSERT_TRUE(test::pump_until([&] { return heard.size() == 2; }));
    test::pump_for(300ms);
    EXPECT_EQ(heard, (std::vector<std::string>{std::string("--run\0\xff x", 9), "--run vertimas"}))
        << "only whole lines within the limit, each connection's first";

    // The stalled peer is let go within a few seconds: its end sees the close.
    char byte = 0;
    timeval limit{20, 0};
    ::setsockopt(stalled, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    bool closed = false;
    ASSERT_TRUE(test::pump_until([&] {
        closed = ::recv(stalled, &byte, 1, MSG_DONTWAIT) == 0;
        return closed;
    }));
    EXPECT_EQ(heard.size(), 2u);
    ::close(stalled);
    ::close(flood);
    ::close(pieces);
}

}  // namespace
}  // namespace pelkora
