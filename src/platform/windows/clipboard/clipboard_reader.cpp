#include "platform/windows/clipboard/clipboard_reader.hpp"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <system_error>
#include <thread>

#include "platform/windows/clipboard/clipboard_formats.hpp"
#include "platform/windows/messages.hpp"

namespace pelkora {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

struct ClipboardReader::Reading {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool abandoned = false;
    std::string open_error;
    std::optional<steady_clock::time_point> rendering_since;
    unsigned rendering = 0;
};

namespace {

// Another program holds the clipboard open only while it reads or writes.
constexpr auto kOpenWait = 200ms;
constexpr auto kOpenLook = 5ms;

class OpenData final : public ClipboardData {
public:
    explicit OpenData(ClipboardReader::Reading& reading) : r_(reading) {}

    std::optional<std::string> bytes(unsigned format) override {
        {
            std::lock_guard lock(r_.mutex);
            if (r_.abandoned) return std::nullopt;
            r_.rendering_since = steady_clock::now();
            r_.rendering = format;
        }
        // The caller's wait now ends sooner.
        r_.changed.notify_all();
        // Here a late owner renders, for as long as it takes.
        const HANDLE handle = GetClipboardData(format);
        std::optional<std::string> out;
        if (handle != nullptr) {
            if (const void* data = GlobalLock(handle)) {
                out.emplace(static_cast<const char*>(data), GlobalSize(handle));
                GlobalUnlock(handle);
            }
        }
        std::lock_guard lock(r_.mutex);
        r_.rendering_since.reset();
        if (r_.abandoned) return std::nullopt;
        return out;
    }

private:
    ClipboardReader::Reading& r_;
};

void read_on_thread(ClipboardReader::Reading& r, const std::function<void(ClipboardData&)>& read) {
    const auto deadline = steady_clock::now() + kOpenWait;
    // No window: what we only read needs no owner of ours.
    while (!OpenClipboard(nullptr)) {
        if (steady_clock::now() >= deadline) {
            const DWORD error = GetLastError();
            std::lock_guard lock(r.mutex);
            r.open_error = "the clipboard is held by another program: " + system_message(error);
            r.done = true;
            r.changed.notify_all();
            return;
        }
        Sleep(static_cast<DWORD>(kOpenLook.count()));
    }
    OpenData data(r);
    read(data);
    CloseClipboard();
    std::lock_guard lock(r.mutex);
    r.done = true;
    r.changed.notify_all();
}

std::string format_label(unsigned format) {
    std::string name = clipboard_format_name(format);
    return name.empty() ? "format " + std::to_string(format) : "\"" + name + "\"";
}

}  // namespace

Result<void> ClipboardReader::run_erased(std::function<void(ClipboardData&)> read) {
    {
        std::lock_guard lock(mutex_);
        if (left_) {
            std::lock_guard left(left_->mutex);
            if (!left_->done)
                return fail("the clipboard's owner is still rendering " +
                            format_label(left_->rendering) + " for an earlier read");
        }
        left_.reset();
    }
    auto reading = std::make_shared<Reading>();
    try {
        std::thread([reading, read = std::move(read)] { read_on_thread(*reading, read); }).detach();
    } catch (const std::system_error& e) {
        return fail(std::string("cannot start a clipboard read: ") + e.what());
    }

    const auto whole_until = steady_clock::now() + limits_.whole;
    std::unique_lock lock(reading->mutex);
    for (;;) {
        if (reading->done) {
            if (!reading->open_error.empty()) return fail(reading->open_error);
            return {};
        }
        auto until = whole_until;
        if (reading->rendering_since)
            until = std::min(until, *reading->rendering_since + limits_.per_format);
        if (steady_clock::now() >= until) {
            reading->abandoned = true;
            const std::string why = reading->rendering_since
                                        ? "the clipboard's owner did not render " +
                                              format_label(reading->rendering) + " within " +
                                              std::to_string(limits_.per_format.count()) + " ms"
                                        : "the clipboard could not be read within " +
                                              std::to_string(limits_.whole.count()) + " ms";
            lock.unlock();
            std::lock_guard left(mutex_);
            left_ = reading;
            return fail(why);
        }
        reading->changed.wait_until(lock, until);
    }
}

}  // namespace pelkora
