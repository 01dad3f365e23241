#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelkora {

// One event's fields that a chat server may send: "data", and the
// "error" field that some model servers write in place of a data line.
struct SseFields {
    std::string data;
    std::string error;
    bool operator==(const SseFields&) const = default;
};

// Cuts a server-sent-events body into the data texts of its events. Each byte
// is searched for a terminator about once, however the body is chunked.
class SseReader {
public:
    // A pending event longer than this is no piece of an answer but a broken
    // or hostile stream: it is skipped like an unreadable event, up to its
    // terminator, so memory stays bounded however long the stream runs.
    static constexpr std::size_t max_event = 4 * 1024 * 1024;

    // Appends bytes and returns the data text of every event now complete.
    std::vector<std::string> push(std::string_view bytes);
    // The same, with each event's "error" field beside its data; an event
    // with neither is left out.
    std::vector<SseFields> push_fields(std::string_view bytes);
    // Drops whatever incomplete event is left.
    void end();
    std::size_t buffered() const { return buffer_.size() - start_; }

private:
    std::string buffer_;
    std::size_t start_ = 0;    // first byte of the pending event
    std::size_t scanned_ = 0;  // bytes from start_ where no terminator can start
    bool skipping_ = false;    // the pending bytes are the tail of an oversized event

    void bound_pending();
    template <class OnEvent>
    void cut(std::string_view bytes, OnEvent&& on_event);
};

}  // namespace pelkora
