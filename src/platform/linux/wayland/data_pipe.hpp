#pragma once
// The bytes of a selection pass through a pipe between its owner and its
// reader. Neither side may hold the other up: each wait is bounded.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/linux/wayland/wl_connection.hpp"
#include "util/result.hpp"

namespace pelkora {

// Takes what the owner writes to `fd` until it closes the pipe: at most
// `limit` bytes, with `step` at most between two pieces and `until` the end.
Result<std::string> take_from_pipe(int fd, std::size_t limit,
                                   std::chrono::steady_clock::time_point until,
                                   std::chrono::steady_clock::duration step);

// Writes `bytes` to the non-blocking `fd` as the reader takes them, never
// waiting on a full pipe: call it with POLLOUT, and while it returns a deadline, watch the
// descriptor with it on the connection's thread. It closes `fd` when done,
// when the reader leaves, or when the reader let `reader_wait` pass.
// SIGPIPE must be blocked on the calling thread.
WaylandConnection::Watcher pipe_writer(int fd, std::shared_ptr<const std::string> bytes,
                                       std::chrono::steady_clock::duration reader_wait);

}  // namespace pelkora
