// The UI thread's message loop and post() from other threads.

#include <windows.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "message_pump.hpp"
#include "platform/windows/win32_event_loop.hpp"

namespace pelkora {
namespace {

TEST(EventLoopTest, WorkFromManyThreadsRunsOnceEachInOrderPerThread) {
    auto created = Win32EventLoop::create();
    ASSERT_TRUE(created.ok()) << created.error().message;
    Win32EventLoop& loop = **created;
    constexpr int kThreads = 8;
    constexpr int kEach = 2000;
    const DWORD ui_thread = GetCurrentThreadId();
    // Touched on the loop's thread only.
    std::vector<std::vector<int>> seen(kThreads);
    int total = 0;
    bool off_thread = false;

    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                loop.post([&, t, i] {
                    if (GetCurrentThreadId() != ui_thread) off_thread = true;
                    seen[t].push_back(i);
                    if (++total == kThreads * kEach) loop.quit(0);
                });
                if (i % 256 == 0) std::this_thread::yield();
            }
        });
    }
    const int code = loop.run();
    for (auto& p : posters) p.join();

    EXPECT_EQ(code, 0);
    EXPECT_FALSE(off_thread);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kEach)) << "thread " << t;
        for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

TEST(EventLoopTest, QuitEndsTheLoopWithItsCodeAndLaterWorkIsDropped) {
    auto created = Win32EventLoop::create();
    ASSERT_TRUE(created.ok()) << created.error().message;
    Win32EventLoop& loop = **created;
    EXPECT_FALSE(loop.quit(3)) << "not running yet";
    loop.post([&] { EXPECT_TRUE(loop.quit(7)); });
    EXPECT_EQ(loop.run(), 7);
    EXPECT_FALSE(loop.quit(0));

    // Dropped, and released rather than kept.
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    bool ran = false;
    loop.post([&ran, held = std::move(held)] { ran = true; });
    EXPECT_TRUE(watch.expired());
    test::pump_until([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(ran);
}

TEST(EventLoopTest, AThrowingTaskDoesNotStopTheOthers) {
    auto created = Win32EventLoop::create();
    ASSERT_TRUE(created.ok()) << created.error().message;
    Win32EventLoop& loop = **created;
    std::vector<int> order;
    loop.post([&] { order.push_back(1); });
    loop.post([] { throw std::runtime_error("a programmer error"); });
    loop.post([&] {
        order.push_back(3);
        loop.quit(0);
    });
    EXPECT_EQ(loop.run(), 0);
    EXPECT_EQ(order, (std::vector<int>{1, 3}));
}

TEST(EventLoopTest, AModalLoopInsideATaskRunsTheRestInOrder) {
    // A task that opens a menu or a message box pumps messages itself; the
    // work queued behind it runs there, in order and only once.
    auto created = Win32EventLoop::create();
    ASSERT_TRUE(created.ok()) << created.error().message;
    Win32EventLoop& loop = **created;
    std::vector<int> order;
    loop.post([&] {
        order.push_back(1);
        EXPECT_TRUE(test::pump_until([&] { return order.size() == 3; })) << "the rest stalled";
        order.push_back(4);
        loop.post([&] {
            order.push_back(5);
            loop.quit(0);
        });
    });
    loop.post([&] { order.push_back(2); });
    loop.post([&] { order.push_back(3); });
    EXPECT_EQ(loop.run(), 0);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace pelkora
