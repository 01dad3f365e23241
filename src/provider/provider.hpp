#pragma once
// The provider seam: where answers come from. Gemini is one provider; a
// server speaking OpenAI's chat completions is the other.

#include <string>
#include <string_view>
#include <vector>

#include "gemini/client.hpp"
#include "gemini/errors.hpp"
#include "gemini/request.hpp"
#include "util/cancel_signal.hpp"
#include "util/result.hpp"

namespace pelkora {

// A failure as the user sees it.
struct ProviderError {
    RunError shown;
    // The server took the key and refused only because its allowance is
    // spent for now: the key itself is good.
    bool key_accepted = false;
    bool operator==(const ProviderError&) const = default;
};

// What a key check could tell.
enum class KeyCheck {
    works,       // the server took the key for what a run asks
    unchecked,   // nothing the server answers tells a good key from a bad one
    not_needed,  // the server answers without any key
};

class Provider {
public:
    virtual ~Provider() = default;
    // The sink runs on the calling thread, in order; a fired cancel signal
    // ends the call at once with success. The request is the same for every
    // provider: what one cannot do (search, thinking) it leaves out, and a
    // dropped search is reported as the search fallback.
    virtual Result<CallOutcome, ProviderError> stream_generate(std::string_view key,
                                                               const GenerateRequest& request,
                                                               const CancelSignal& cancel,
                                                               const StreamSink& sink) = 0;
    virtual Result<std::vector<std::string>, ProviderError> list_models(std::string_view key) = 0;
    // Whether the server accepts the key, asking as little as it can; a
    // refused key is an error.
    virtual Result<KeyCheck, ProviderError> check_key(std::string_view key,
                                                      const std::string& model) = 0;
    // What an answer without a visible word shows.
    virtual RunError empty_answer() const = 0;
    // Readies a connection to the server for a run about to come; sends no
    // request and no key. Blocks until it is ready or has failed, quietly:
    // never on the event loop.
    virtual void warm() = 0;
};

}  // namespace pelkora
