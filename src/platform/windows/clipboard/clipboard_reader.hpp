#pragma once
// Reading the clipboard with a time limit. An owner that renders late is
// asked for its data by GetClipboardData, which waits for as long as the
// owner takes; a read therefore runs on a thread of its own, and the caller
// stops waiting for it once one format or the whole read takes too long.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "util/result.hpp"

namespace pelkora {

struct ClipboardReadLimits {
    std::chrono::milliseconds per_format;
    std::chrono::milliseconds whole;
};

// The clipboard as a read sees it, open on the read's own thread.
class ClipboardData {
public:
    virtual ~ClipboardData() = default;
    // The bytes under `format`, rendered by its owner first if need be;
    // none when the owner gives none or they are no memory block, and none
    // once the caller has stopped waiting.
    virtual std::optional<std::string> bytes(unsigned format) = 0;
};

class ClipboardReader {
public:
    explicit ClipboardReader(ClipboardReadLimits limits) : limits_(limits) {}

    // Runs `read` with the clipboard open on a new thread and waits for it.
    // Fails when the clipboard cannot be opened, or when a render outlasts
    // per_format or the read outlasts whole: the thread is then left to end
    // alone once the owner answers, and holds the clipboard open till then,
    // so every read fails at once until it has ended. `read` may outlive
    // the call: it must hold nothing of the caller's by reference.
    template <class T>
    Result<T> run(std::function<Result<T>(ClipboardData&)> read) {
        auto out = std::make_shared<std::optional<Result<T>>>();
        auto ran = run_erased(
            [read = std::move(read), out](ClipboardData& data) { out->emplace(read(data)); });
        if (!ran) return fail(ran.error());
        return std::move(**out);
    }

    struct Reading;

private:
    Result<void> run_erased(std::function<void(ClipboardData&)> read);

    ClipboardReadLimits limits_;
    std::mutex mutex_;
    std::shared_ptr<Reading> left_;  // a read we stopped waiting for
};

}  // namespace pelkora
