#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelkora {

// Cuts a server-sent-events body into the data texts of its events. Each byte
// is searched for a terminator about once, however the body is chunked.
class SseReader {
public:
    // Appends bytes and returns the data text of every event now complete.
    std::vector<std::string> push(std::string_view bytes);
    // Drops whatever incomplete event is left.
    void end();
    std::size_t buffered() const { return buffer_.size() - start_; }

private:
    std::string buffer_;
    std::size_t start_ = 0;    // first byte of the pending event
    std::size_t scanned_ = 0;  // bytes from start_ where no terminator can start
};

}  // namespace pelkora
