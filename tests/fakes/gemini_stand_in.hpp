#pragma once
// A local stand-in for the Gemini API: a plain HTTP/1.1 server on 127.0.0.1
// (a free port) with one thread. Every request gets the next scripted
// response from a queue and is recorded exactly as it came off the wire.
// Each response closes its connection ("Connection: close").
//
//     GeminiStandIn server;
//     server.push(sse_response({text_event("Labas")}));
//     GeminiClient client(transport, server.base());
//     ... client.stream_generate(...) ...
//     EXPECT_EQ(server.requests().at(0).target, "/v1beta/models/m:streamGenerateContent?alt=sse");
//
// A TLS handshake sent to it is answered like a plain HTTP server would: a
// bare 400, and the connection closed.
//
// The destructor stops the server at once, even mid-response or while a
// client holds a connection open.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "fakes/stand_in_socket.hpp"

namespace pelkora::test {

using std::chrono::milliseconds;

// A moment the test chooses: a piece that holds one is written only once it
// is opened, however long the test takes to get there.
class Gate {
public:
    void open() { open_ = true; }
    bool is_open() const { return open_.load(); }

private:
    std::atomic<bool> open_{false};
};

// A run of body bytes, written after an optional pause.
struct Piece {
    std::string bytes;
    milliseconds delay{0};
    std::size_t repeat = 1;        // write `bytes` this many times (big bodies, small scripts)
    std::shared_ptr<Gate> gate{};  // written once it is open
};

enum class Framing {
    content_length,  // Content-Length of all pieces, even when the script closes early
    chunked,         // one HTTP chunk per piece
    until_close,     // no length: the body ends when the connection closes
};

struct ScriptedResponse {
    std::uint16_t status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // besides framing ones
    std::vector<Piece> body;
    Framing framing = Framing::content_length;
    milliseconds head_delay{0};      // after the request is read, before the head
    bool close_before_head = false;  // read the request, then close without a word
    bool interim_continue = false;   // an interim "100 Continue" head before the real one
    std::optional<std::size_t> close_after_pieces;  // close mid-body after this many pieces
    // After the pieces, with the body unfinished (a Content-Length then counts
    // one byte more): hold the connection silently this long, then close.
    // A delay on a piece stalls between two pieces instead.
    milliseconds stall{0};
    // Where the script closes early (close_before_head, close_after_pieces):
    // abort the connection with a reset instead of an orderly close.
    bool reset = false;
    // Written one byte at a time with this pause before each: a trickling head.
    milliseconds head_byte_delay{0};
    // Written the moment the connection is accepted, before any request is
    // read; the connection is then held until the client hangs up: a peer
    // that speaks neither HTTP nor TLS. Nothing is recorded.
    std::optional<std::string> greeting;
};

struct RecordedRequest {
    std::string method;
    std::string target;                                        // path with query, as sent
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    std::string body;
    std::string head;  // the request line and header lines, byte for byte

    // The first header of that name (ASCII case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
};

// "data: <json>\r\n\r\n": one server-sent event.
std::string sse_event(std::string_view json);
// One stream document with the text as the first candidate's only part and,
// when given, a finish reason.
std::string text_json(std::string_view text, std::string_view finish_reason = {});
// A 200 event stream, one piece per event.
ScriptedResponse sse_response(const std::vector<std::string>& jsons);
// A response with a whole body.
ScriptedResponse body_response(std::uint16_t status, std::string body);

class GeminiStandIn {
public:
    GeminiStandIn();
    // Listening on another loopback address, 127.0.0.<last>.
    explicit GeminiStandIn(std::uint8_t last);
    ~GeminiStandIn();
    GeminiStandIn(const GeminiStandIn&) = delete;
    GeminiStandIn& operator=(const GeminiStandIn&) = delete;

    std::uint16_t port() const { return port_; }
    // "127.0.0.1:<port>", or the address given
    std::string host() const;
    // "http://127.0.0.1:<port>/v1beta"
    std::string base() const;

    // Without a script left, a request is answered 500 "no scripted response".
    void push(ScriptedResponse response);

    std::vector<RecordedRequest> requests() const;
    bool wait_for_requests(std::size_t count, milliseconds timeout) const;
    std::size_t connections() const;  // accepted so far
    // Body bytes written so far, over all connections.
    std::uint64_t body_bytes_sent() const { return body_bytes_sent_.load(); }
    // When the writing of each body piece began, in order.
    std::vector<std::chrono::steady_clock::time_point> piece_times() const;
    // When the serving of each connection ended (its script done or the client
    // gone), in order.
    std::vector<std::chrono::steady_clock::time_point> connection_ends() const;

private:
    enum class Wait { ready, stopped, client_gone };

    void run();
    // True when the connection is to be reset rather than closed.
    bool serve(net::Socket fd);
    bool read_request(net::Socket fd, RecordedRequest& out);
    bool respond(net::Socket fd, const ScriptedResponse& response);
    bool send_head(net::Socket fd, std::string_view head, milliseconds byte_delay);
    bool send_all(net::Socket fd, std::string_view bytes);
    Wait wait_readable(net::Socket fd);
    Wait wait_writable(net::Socket fd);
    Wait pause(net::Socket fd, milliseconds time);

    net::Socket listen_fd_ = net::no_socket;
    net::Socket stop_pipe_[2] = {net::no_socket, net::no_socket};
    std::uint16_t port_ = 0;
    std::uint8_t last_ = 1;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<ScriptedResponse> script_;
    std::vector<RecordedRequest> requests_;
    std::size_t connections_ = 0;
    std::vector<std::chrono::steady_clock::time_point> piece_times_;
    std::vector<std::chrono::steady_clock::time_point> connection_ends_;
    std::atomic<std::uint64_t> body_bytes_sent_{0};

    std::thread thread_;
};

}  // namespace pelkora::test
