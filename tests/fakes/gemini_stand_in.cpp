/*
 * Plays scripted HTTP answers on a background thread, so a test can see how a client copes with
 * slow, cut-off or odd replies. run() polls the listener and the connections that have not spoken
 * yet, and hands those that are due to serve(), which records the request, takes the front script
 * entry and lets respond() play it. The test and server threads share the script and the records
 * under mutex_, while the count of body bytes is atomic. Waits also watch stop_pipe_, so the
 * destructor can end them. A script has to be pushed before its request arrives, because an empty
 * queue is answered at once.
 */
#include "fakes/gemini_stand_in.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace pelkora::test {

namespace {

using Clock = std::chrono::steady_clock;

// Independent of the locale; bytes outside A to Z, including non-ASCII ones, pass through
// unchanged.
char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// The result is a view into the caller's characters, so it must not outlive them.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

const char* reason_of(std::uint16_t status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (iequals(n, name)) return v;
    return std::nullopt;
}

std::string sse_event(std::string_view json) {
    return "data: " + std::string(json) + "\r\n\r\n";
}

std::string text_json(std::string_view text, std::string_view finish_reason) {
    nlohmann::json candidate = {{"content", {{"role", "model"}, {"parts", {{{"text", text}}}}}}};
    // Without a reason the key is left out altogether rather than written as an empty string.
    if (!finish_reason.empty()) candidate["finishReason"] = finish_reason;
    return nlohmann::json{{"candidates", {candidate}}}.dump();
}

ScriptedResponse sse_response(const std::vector<std::string>& jsons) {
    ScriptedResponse r;
    r.headers = {{"Content-Type", "text/event-stream"}};
    // One piece per event lets close_after_pieces count whole events.
    for (const auto& json : jsons) r.body.push_back({sse_event(json)});
    return r;
}

ScriptedResponse body_response(std::uint16_t status, std::string body) {
    ScriptedResponse r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json; charset=UTF-8"}};
    r.body.push_back({std::move(body)});
    return r;
}

GeminiStandIn::GeminiStandIn() : GeminiStandIn(1) {}

GeminiStandIn::GeminiStandIn(std::uint8_t last) : last_(last) {
    net::open_stop(stop_pipe_);
    try {
        listen_fd_ = net::listen_loopback(port_, (net::loopback_address & ~0xFFu) | last_);
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the stop pipe has
        // to be closed here.
        net::close_stop(stop_pipe_);
        throw;
    }
    // Started last, since run() uses the listener and the stop pipe from its first step.
    thread_ = std::thread([this] { run(); });
}

GeminiStandIn::~GeminiStandIn() {
    // The order matters: the signal ends the thread's waits, the join makes sure it is done, and
    // only then are the sockets it was using closed.
    net::signal_stop(stop_pipe_[1]);
    if (thread_.joinable()) thread_.join();
    net::close_socket(listen_fd_);
    net::close_stop(stop_pipe_);
}

std::string GeminiStandIn::host() const {
    // Needs no lock, as last_ and port_ are set before the thread starts and do not change
    // afterwards.
    return "127.0.0." + std::to_string(last_) + ":" + std::to_string(port_);
}

std::string GeminiStandIn::base() const {
    return "http://" + host() + "/v1beta";
}

void GeminiStandIn::push(ScriptedResponse response) {
    // Does not wake the server thread, which looks at the script only when it accepts or serves a
    // connection. A greeting must therefore be queued before the client connects.
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(response));
}

std::vector<RecordedRequest> GeminiStandIn::requests() const {
    std::lock_guard lock(mutex_);
    // A copy made under the lock, so the caller can inspect it while the server goes on recording.
    return requests_;
}

bool GeminiStandIn::wait_for_requests(std::size_t count, milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Gives the state of the condition even on a timeout, so false means fewer than `count`
    // requests had arrived by then. A count of 0 returns at once.
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

std::size_t GeminiStandIn::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

std::vector<std::chrono::steady_clock::time_point> GeminiStandIn::piece_times() const {
    std::lock_guard lock(mutex_);
    return piece_times_;
}

std::vector<std::chrono::steady_clock::time_point> GeminiStandIn::connection_ends() const {
    std::lock_guard lock(mutex_);
    return connection_ends_;
}

void GeminiStandIn::run() {
    // A connection that has sent nothing yet waits here, so that one a
    // client made ahead of its request holds up no other, as with a real
    // server. Connections are still served one at a time, in the order they
    // spoke.
    std::vector<net::Socket> silent;
    for (;;) {
        // The listener sits at index 0 and the silent connections follow; `readable` is matched to
        // this list by index.
        std::vector<net::Socket> watched{listen_fd_};
        watched.insert(watched.end(), silent.begin(), silent.end());
        std::vector<bool> readable;
        const auto polled = net::poll_readable(stop_pipe_[0], watched, readable);
        if (polled == net::Polled::stopped) break;
        if (polled != net::Polled::ready) continue;
        std::vector<net::Socket> due;
        for (std::size_t i = 1; i < watched.size(); ++i)
            if (readable[i]) due.push_back(watched[i]);
        // A connection about to be served leaves the silent list first; otherwise its socket would
        // be polled again after it was closed.
        std::erase_if(silent, [&](net::Socket s) {
            return std::find(due.begin(), due.end(), s) != due.end();
        });
        if (readable[0]) {
            // One wake-up may stand for several waiting clients, so accept until none is left.
            for (net::Socket fd; (fd = net::accept_client(listen_fd_)) != net::no_socket;) {
                bool greets = false;
                {
                    std::lock_guard lock(mutex_);
                    ++connections_;
                    // Only looks at the front entry; serve() is what takes it off the queue.
                    greets = !script_.empty() && script_.front().greeting.has_value();
                }
                // A greeting is written before the client says anything.
                (greets ? due : silent).push_back(fd);
            }
        }
        for (net::Socket fd : due) {
            if (serve(fd))
                net::reset_socket(fd);
            else
                net::close_socket(fd);
            // Noted after the close, so a recorded end means the socket has already been given up.
            std::lock_guard lock(mutex_);
            connection_ends_.push_back(Clock::now());
        }
    }
    // These never reached serve(), so nothing else would close them.
    for (net::Socket fd : silent) net::close_socket(fd);
}

bool GeminiStandIn::serve(net::Socket fd) {
    std::optional<std::string> greeting;
    {
        std::lock_guard lock(mutex_);
        if (!script_.empty() && script_.front().greeting) {
            // Moved out under the lock and sent after it is released, so a slow client cannot
            // block the test's calls.
            greeting = std::move(script_.front().greeting);
            script_.pop_front();
        }
    }
    if (greeting) {
        // The pause ends early when the client hangs up, and after ten seconds at the latest.
        if (send_all(fd, *greeting)) pause(fd, milliseconds(10'000));
        return false;
    }

    RecordedRequest request;
    // An incomplete request is neither recorded nor uses up a script entry.
    if (!read_request(fd, request)) return false;
    ScriptedResponse response;
    {
        std::lock_guard lock(mutex_);
        // Recording and taking the script happen under one lock, before any answer is written. A
        // test can thus wait for the request and then open a gate that its response is held on.
        requests_.push_back(std::move(request));
        if (script_.empty()) {
            response = body_response(500, "no scripted response");
        } else {
            response = std::move(script_.front());
            script_.pop_front();
        }
    }
    changed_.notify_all();
    // A reset needs both the flag and a response that was cut short; one played to its end is
    // closed normally even with the flag set.
    return !respond(fd, response) && response.reset;
}

bool GeminiStandIn::read_request(net::Socket fd, RecordedRequest& out) {
    std::string data;
    std::size_t head_end = std::string::npos;
    std::size_t body_size = 0;
    char buf[16 * 1024];
    for (;;) {
        // Tested before the search for the blank line, which a handshake need not contain; the
        // loop would then wait for more input without answering.
        if (!data.empty() && data.front() == '\x16') {  // a TLS handshake record
            send_all(fd,
                     "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return false;
        }
        if (head_end == std::string::npos) {
            // Searches all the data so far, so a blank line split over two reads is still found.
            head_end = data.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                // The two extra bytes keep the last header's line break. Each line in the loop
                // below then ends in one, and the find there cannot fail.
                out.head = data.substr(0, head_end + 2);
                std::string_view head(out.head);
                std::size_t line_end = head.find("\r\n");
                const std::string_view request_line = head.substr(0, line_end);
                const std::size_t sp1 = request_line.find(' ');
                const std::size_t sp2 = request_line.rfind(' ');
                // Needs two separate spaces. In "POST /v1beta/x HTTP/1.1" they are at 4 and 14,
                // which leaves the 9 characters of the target between them.
                if (sp1 == std::string_view::npos || sp2 <= sp1) return false;
                out.method = std::string(request_line.substr(0, sp1));
                out.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
                head.remove_prefix(line_end + 2);
                while (!head.empty()) {
                    line_end = head.find("\r\n");
                    const std::string_view line = head.substr(0, line_end);
                    head.remove_prefix(line_end + 2);
                    const std::size_t colon = line.find(':');
                    if (colon == std::string_view::npos) continue;
                    out.headers.emplace_back(std::string(line.substr(0, colon)),
                                             std::string(trim(line.substr(colon + 1))));
                }
                // With no Content-Length, or one that is not a number, body_size is 0 and the
                // request ends at its blank line.
                if (auto length = out.header("content-length"))
                    body_size = std::strtoul(length->c_str(), nullptr, 10);
            }
        }
        // The 4 skips the blank line: with head_end 100 and a body of 20, the request is complete
        // at 124 bytes.
        if (head_end != std::string::npos && data.size() >= head_end + 4 + body_size) {
            out.body = data.substr(head_end + 4, body_size);
            return true;
        }
        if (wait_readable(fd) != Wait::ready) return false;
        std::size_t n = 0;
        const net::Io io = net::receive_some(fd, buf, sizeof buf, n);
        if (io == net::Io::again) continue;
        if (io == net::Io::closed) return false;
        data.append(buf, n);
    }
}

// True only when the whole script was written; an early close, a stall, a stop or a lost client
// gives false.
bool GeminiStandIn::respond(net::Socket fd, const ScriptedResponse& r) {
    if (r.close_before_head) return false;
    if (r.interim_continue && !send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return false;
    if (pause(fd, r.head_delay) != Wait::ready) return false;

    std::size_t length = 0;
    // Repeats count too: a piece of 10 bytes and another of 10 repeated 3 times make 40, or 41
    // with a stall.
    for (const Piece& p : r.body) length += p.bytes.size() * p.repeat;
    if (r.stall.count() > 0) ++length;  // so the stalled body is never complete
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + reason_of(r.status) + "\r\n";
    for (const auto& [name, value] : r.headers) head += name + ": " + value + "\r\n";
    if (r.framing == Framing::content_length)
        head += "Content-Length: " + std::to_string(length) + "\r\n";
    if (r.framing == Framing::chunked) head += "Transfer-Encoding: chunked\r\n";
    head += "Connection: close\r\n\r\n";
    if (!send_head(fd, head, r.head_byte_delay)) return false;

    for (std::size_t i = 0; i < r.body.size(); ++i) {
        // With a value of 0 the connection closes right after the head. The check comes before the
        // piece's delay, so the close is not held up by it.
        if (r.close_after_pieces && i >= *r.close_after_pieces) return false;
        const Piece& p = r.body[i];
        if (pause(fd, p.delay) != Wait::ready) return false;
        // Polls the gate every 5 ms through pause(), so a gate that never opens cannot hold up a
        // stop or hide that the client left.
        while (p.gate && !p.gate->is_open())
            if (pause(fd, milliseconds(5)) != Wait::ready) return false;
        {
            std::lock_guard lock(mutex_);
            piece_times_.push_back(Clock::now());
        }
        const bool framed = r.framing == Framing::chunked && !p.bytes.empty() && p.repeat > 0;
        if (framed) {  // an empty chunk would end the body
            char size[32];
            // All repeats share one chunk and the size is in hex: 5 bytes written 4 times are
            // announced as "14".
            std::snprintf(size, sizeof size, "%zx\r\n", p.bytes.size() * p.repeat);
            if (!send_all(fd, size)) return false;
        }
        for (std::size_t k = 0; k < p.repeat; ++k) {
            if (!send_all(fd, p.bytes)) return false;
            // Counted after each full copy, so a copy that failed midway is left out.
            body_bytes_sent_ += p.bytes.size();
        }
        if (framed && !send_all(fd, "\r\n")) return false;
    }
    // Catches a limit equal to the number of pieces, which the loop ends without reaching: with 2
    // pieces and a limit of 2, the close comes here, before the last chunk. A limit above the
    // number of pieces has no effect.
    if (r.close_after_pieces && *r.close_after_pieces <= r.body.size()) return false;
    if (r.stall.count() > 0) {
        pause(fd, r.stall);
        return false;
    }
    // The zero-size chunk tells the client the body is complete; the early exits above leave it
    // out.
    if (r.framing == Framing::chunked && !send_all(fd, "0\r\n\r\n")) return false;
    return true;
}

bool GeminiStandIn::send_head(net::Socket fd, std::string_view head, milliseconds byte_delay) {
    if (byte_delay.count() <= 0) return send_all(fd, head);
    for (char c : head)
        if (pause(fd, byte_delay) != Wait::ready || !send_all(fd, std::string_view(&c, 1)))
            return false;
    return true;
}

bool GeminiStandIn::send_all(net::Socket fd, std::string_view bytes) {
    // A send may take only part of the bytes, so the view shrinks by what was accepted and the
    // rest is tried again.
    while (!bytes.empty()) {
        std::size_t n = 0;
        const net::Io io = net::send_some(fd, bytes.data(), bytes.size(), n);
        if (io == net::Io::done) {
            bytes.remove_prefix(n);
            continue;
        }
        if (io == net::Io::again) {
            if (wait_writable(fd) != Wait::ready) return false;
            continue;
        }
        return false;
    }
    return true;
}

GeminiStandIn::Wait GeminiStandIn::wait_readable(net::Socket fd) {
    for (;;) {
        switch (net::poll_pair(stop_pipe_[0], fd, net::Interest::read, -1)) {
            case net::Polled::interrupted:
            case net::Polled::timeout:
                continue;
            case net::Polled::stopped:
                return Wait::stopped;
            default:
                // A client that hung up also counts as ready, which leaves it to the next receive
                // to report the end.
                return Wait::ready;
        }
    }
}

GeminiStandIn::Wait GeminiStandIn::wait_writable(net::Socket fd) {
    for (;;) {
        switch (net::poll_pair(stop_pipe_[0], fd, net::Interest::write, -1)) {
            case net::Polled::interrupted:
            case net::Polled::timeout:
                continue;
            case net::Polled::stopped:
                return Wait::stopped;
            case net::Polled::gone:
                return Wait::client_gone;
            default:
                return Wait::ready;
        }
    }
}

// Sleeps, but wakes for a stop or for the client closing its end.
GeminiStandIn::Wait GeminiStandIn::pause(net::Socket fd, milliseconds time) {
    // A fixed end time, so that waking early and polling again does not lengthen the pause.
    const auto until = Clock::now() + time;
    for (;;) {
        // Rounded up, so that 0.4 ms left waits 1 ms instead of counting as over. A pause of zero
        // returns here without polling at all.
        const auto left = std::chrono::ceil<milliseconds>(until - Clock::now()).count();
        if (left <= 0) return Wait::ready;
        switch (net::poll_pair(stop_pipe_[0], fd, net::Interest::hangup, static_cast<int>(left))) {
            case net::Polled::stopped:
                return Wait::stopped;
            case net::Polled::gone:
                return Wait::client_gone;
            default:
                continue;
        }
    }
}

}  // namespace pelkora::test
