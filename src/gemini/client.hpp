#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gemini/errors.hpp"
#include "gemini/http_transport.hpp"
#include "gemini/request.hpp"
#include "util/cancel_signal.hpp"
#include "util/result.hpp"
#include "values/stream_item.hpp"

namespace pelkora {

namespace event {
// Text and sources reach the caller as the parser produced them.
using Text = item::Text;
using Sources = item::Sources;
struct Done {
    bool operator==(const Done&) const = default;
};
}  // namespace event

using StreamEvent = std::variant<event::Text, event::Sources, event::Done>;
using StreamSink = std::function<void(const StreamEvent&)>;

// SearchUnavailable: the provider has no web search at all (only Gemini has).
enum class Fallback { SearchDropped, ThinkingDropped, SearchUnavailable };

struct CallOutcome {
    std::vector<Fallback> fallbacks;
    bool truncated = false;
    // The stream ended before the server said the answer was done (a chat
    // server's [DONE] or finish reason): what came is kept, never pasted.
    bool interrupted = false;
    bool operator==(const CallOutcome&) const = default;
};

struct CallLimits {
    std::chrono::milliseconds head{30'000};     // request sent -> response head
    std::chrono::milliseconds silence{60'000};  // between two body chunks
    std::chrono::milliseconds models{15'000};   // whole model-list exchange
    // Streamed body bytes of one call, its attempts together: far above the
    // longest answer Gemini gives, so only a stream that never ends reaches it.
    std::size_t stream_bytes = 8 * 1024 * 1024;
};

using Clock = std::function<std::chrono::system_clock::time_point()>;

// Calls may run concurrently on several threads; the client holds no state
// of its own between calls. The transport must outlive the client.
class GeminiClient {
public:
    // base: API_BASE in the shipped program (see api_base()).
    GeminiClient(
        HttpTransport& transport, std::string base, CallLimits limits = {},
        Clock now = [] { return std::chrono::system_clock::now(); });

    // Up to three attempts, dropping search or thinking when refused. The
    // sink runs on the calling thread, in order. A fired cancel signal ends
    // the call at once with success (truncated false, no Done); so does a
    // stream past `stream_bytes`, but as cut off (truncated true).
    Result<CallOutcome, GeminiError> stream_generate(std::string_view api_key,
                                                     const GenerateRequest& request,
                                                     const CancelSignal& cancel,
                                                     const StreamSink& sink);

    // Usable model identifiers, sorted and de-duplicated.
    Result<std::vector<std::string>, GeminiError> list_models(std::string_view api_key);

    // A connection to the API's server, made before the call (the transport's warm()).
    void warm() { transport_.warm(base_); }

    // Other providers speak through the same transport.
    HttpTransport& transport() const { return transport_; }

private:
    HttpTransport& transport_;
    std::string base_;
    CallLimits limits_;
    Clock now_;
};

// API_BASE; in a test-endpoint build, $PELKORA_API_BASE when set.
std::string api_base();

}  // namespace pelkora
