#pragma once
// One HTTP exchange on its own WinHTTP request handle. The waiting thread
// decides each next step; a small driver thread of the exchange makes the
// WinHTTP calls; the status callback records what completed and wakes the
// waiting thread, as does the cancel signal.
//
// What the callback and the driver touch lives in a block of its own, kept
// until WinHTTP reports the request handle closed, so the exchange can hand
// over the close and go at once, even with a call still under way.

#include <windows.h>
#include <winhttp.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gemini/http_transport.hpp"

namespace pelkora {

class WinHttpExchange final : public HttpExchange {
public:
    WinHttpExchange(HINTERNET session, HttpRequest request);
    // An exchange that fails at its first wait with this message.
    explicit WinHttpExchange(std::string error);
    ~WinHttpExchange() override;
    WinHttpExchange(const WinHttpExchange&) = delete;
    WinHttpExchange& operator=(const WinHttpExchange&) = delete;

    HeadWait wait_head(Deadline deadline, const CancelSignal* cancel) override;
    ChunkWait next_chunk(Deadline deadline, const CancelSignal* cancel) override;

    struct Shared;      // what the status callback and the driver touch
    struct Completion;  // what the last asynchronous call gave
    // One call for the driver to make.
    struct Job {
        enum Kind { receive, query, read, close } kind = close;
        DWORD count = 0;  // bytes to read
    };

private:
    enum class Step {
        sending,    // WinHttpSendRequest under way
        receiving,  // WinHttpReceiveResponse under way
        body,       // head read; nothing under way
        querying,   // WinHttpQueryDataAvailable under way
        reading,    // WinHttpReadData under way
        ended,
        failed,
        closed,  // cancelled: the handle is gone
    };
    enum class Woke { completed, deadline, cancelled };

    void start(HINTERNET session, HttpRequest request);
    Woke wait(Deadline deadline);
    // Waits for the call under way. Where it ends otherwise (the deadline,
    // the signal, a failed call), `instead` holds the wait's answer.
    template <class Wait>
    std::optional<Completion> finish_call(Deadline deadline, Wait& instead);
    // Hands a call to the driver; all but close are awaited with finish_call().
    void post(Job job);
    void fail(HttpFailure failure);
    void close();

    std::shared_ptr<Shared> shared_;
    HINTERNET connect_ = nullptr;
    HINTERNET request_ = nullptr;
    bool driven_ = false;  // the driver thread owns the handles
    Step step_ = Step::failed;
    HttpFailure failure_;
    std::uint16_t status_ = 0;
    std::optional<std::uint64_t> expected_length_;  // from Content-Length
    std::uint64_t received_ = 0;
};

}  // namespace pelkora
