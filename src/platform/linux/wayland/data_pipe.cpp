/*
 * Carries a selection's bytes through a pipe, one function for each end. The reading side sleeps
 * in poll() under a step limit and an overall end, and hands back the whole string once the writer
 * closes. The writing side is a callback that keeps its offset between calls, writes until the
 * pipe is full and returns its next deadline, so the waiting is left to the caller's loop.
 */
#include "platform/linux/wayland/data_pipe.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/linux/wake_queue.hpp"

namespace pelkora {

using Clock = std::chrono::steady_clock;

Result<std::string> take_from_pipe(int fd, std::size_t limit, Clock::time_point until,
                                   Clock::duration step) {
    std::string bytes;
    std::array<char, 64 * 1024> chunk;
    for (;;) {
        pollfd polled{fd, POLLIN, 0};
        // The nearer limit wins: with 5 s left overall and a step of 1 s, a silence of 1 s ends
        // the read.
        const int ready = poll(&polled, 1, poll_timeout(std::min(until, Clock::now() + step)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return fail("the owner stopped sending");
        const ssize_t got = read(fd, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return fail(std::string("the pipe broke: ") + std::strerror(errno));
        }
        if (got == 0) return bytes;
        // bytes.size() never passes limit, so the subtraction cannot wrap: with a limit of 100 and
        // 90 held, 10 more fit and 11 fail.
        if (static_cast<std::size_t>(got) > limit - bytes.size()) return fail("it is too large");
        bytes.append(chunk.data(), static_cast<std::size_t>(got));
    }
}

WaylandConnection::Watcher pipe_writer(int fd, std::shared_ptr<const std::string> bytes,
                                       Clock::duration reader_wait) {
    // Shared, so that a copy of the callback goes on from the same offset.
    auto offset = std::make_shared<std::size_t>(0);
    return [fd, bytes, offset, reader_wait](short revents) -> std::optional<Clock::time_point> {
        if (revents == 0 || (revents & POLLNVAL) != 0) {
            close(fd);
            return std::nullopt;
        }
        while (*offset < bytes->size()) {
            const ssize_t put = write(fd, bytes->data() + *offset,
                                      std::min<std::size_t>(bytes->size() - *offset, 1 << 16));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0 && errno == EAGAIN) return Clock::now() + reader_wait;
            if (put < 0) {
                // The reader left; its SIGPIPE, held back on this thread, goes too.
                if (errno == EPIPE) {
                    sigset_t pipe_signal;
                    sigemptyset(&pipe_signal);
                    sigaddset(&pipe_signal, SIGPIPE);
                    const timespec now{0, 0};
                    sigtimedwait(&pipe_signal, nullptr, &now);
                }
                close(fd);
                return std::nullopt;
            }
            *offset += static_cast<std::size_t>(put);
        }
        close(fd);
        return std::nullopt;
    };
}

}  // namespace pelkora
