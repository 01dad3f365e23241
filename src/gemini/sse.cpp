#include "gemini/sse.hpp"

#include <cstring>

#include "util/text.hpp"

namespace pelkora {

namespace {

struct Terminator {
    std::size_t at;      // where it starts
    std::size_t length;  // 4 for CR LF CR LF, 2 for LF LF
};

constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// The earliest CR LF CR LF or LF LF in s, none starting before `from`. The
// first has an LF as its second byte, the second as its first, so one walk
// over the LFs meets whichever starts first.
Terminator find_terminator(std::string_view s, std::size_t from) {
    const char* base = s.data();
    std::size_t i = from;
    while (i < s.size()) {
        const void* hit = std::memchr(base + i, '\n', s.size() - i);
        if (!hit) break;
        i = static_cast<const char*>(hit) - base;
        // A CR LF CR LF through this LF starts one byte before an LF LF here.
        if (i >= 1 && s[i - 1] == '\r' && i + 2 < s.size() && s[i + 1] == '\r' && s[i + 2] == '\n')
            return {i - 1, 4};
        if (i + 1 < s.size() && s[i + 1] == '\n') return {i, 2};
        ++i;
    }
    return {kNotFound, 0};
}

bool has_lf(std::string_view bytes) {
    // A library call costs more than the search for the tiny chunks of a
    // slow trickle.
    if (bytes.size() < 16) {
        for (char c : bytes)
            if (c == '\n') return true;
        return false;
    }
    return std::memchr(bytes.data(), '\n', bytes.size()) != nullptr;
}

// The text of one field over one event's bytes: its lines joined by LF;
// empty when the event carries none.
std::string event_field(std::string_view event_bytes, std::string_view name) {
    const std::string text = to_valid_utf8(event_bytes);
    const std::string_view all = text;
    std::string data;
    bool kept = false;
    std::size_t pos = 0;
    while (pos <= all.size()) {
        std::size_t lf = all.find('\n', pos);
        std::size_t end = lf == std::string_view::npos ? all.size() : lf;
        std::string_view line = all.substr(pos, end - pos);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':') {
            if (kept) data += '\n';
            data += trim_leading_unicode_space(line.substr(name.size() + 1));
            kept = true;
        }
        if (lf == std::string_view::npos) break;
        pos = lf + 1;
    }
    return data;
}

}  // namespace

template <class OnEvent>
void SseReader::cut(std::string_view bytes, OnEvent&& on_event) {
    buffer_.append(bytes);
    // Both terminators end in LF, so a chunk without one completes nothing;
    // the search resumes from scanned_ once an LF arrives.
    if (!has_lf(bytes)) {
        bound_pending();
        return;
    }
    for (;;) {
        const std::string_view pending = std::string_view(buffer_).substr(start_);
        Terminator t = find_terminator(pending, scanned_);
        if (t.at == kNotFound) {
            // A terminator may yet complete across the last three bytes.
            scanned_ = pending.size() > 3 ? pending.size() - 3 : 0;
            break;
        }
        if (!skipping_ && t.at <= SseReader::max_event) on_event(pending.substr(0, t.at));
        skipping_ = false;
        start_ += t.at + t.length;
        scanned_ = 0;
    }
    bound_pending();
    // Drop consumed bytes only once they outweigh what is left, so each byte
    // is moved a bounded number of times however small the chunks are.
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ >= 4096 && start_ >= buffer_.size() / 2) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
}

std::vector<std::string> SseReader::push(std::string_view bytes) {
    std::vector<std::string> events;
    cut(bytes, [&](std::string_view event) {
        std::string data = event_field(event, "data");
        if (!data.empty()) events.push_back(std::move(data));
    });
    return events;
}

std::vector<SseFields> SseReader::push_fields(std::string_view bytes) {
    std::vector<SseFields> events;
    cut(bytes, [&](std::string_view event) {
        SseFields fields{event_field(event, "data"), event_field(event, "error")};
        if (!fields.data.empty() || !fields.error.empty()) events.push_back(std::move(fields));
    });
    return events;
}

void SseReader::end() {
    buffer_.clear();
    start_ = 0;
    scanned_ = 0;
    skipping_ = false;
}

void SseReader::bound_pending() {
    if (buffer_.size() - start_ <= max_event) return;
    // Only the last three bytes can still begin the terminator that ends the
    // oversized event; nothing before it is ever parsed.
    buffer_.erase(0, buffer_.size() - 3);
    start_ = 0;
    scanned_ = 0;
    skipping_ = true;
}

}  // namespace pelkora
