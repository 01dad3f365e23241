#pragma once
// A scripted desktop for capture, paste and run tests: a manual clock whose
// sleeps are instant, a keyboard whose modifiers are held until a set time,
// a clipboard of formats, the foreground window, and "the user's program",
// which answers the copy keystroke after a delay (or never). Thread-safe:
// captures run on worker threads.

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard.hpp"
#include "platform/focus.hpp"
#include "platform/keyboard.hpp"
#include "util/monotonic_clock.hpp"

namespace pelkora::test {

using namespace std::chrono_literals;

class FakeDesk {
public:
    using time_point = MonotonicClock::time_point;
    // Zero point for elapsed(), for the times in the log and for the offsets given to at() and
    // hold_modifiers().
    static constexpr time_point kStart{std::chrono::hours(1)};

    // The target program's answer to Ctrl+C: after `delay`, the selection
    // (when there is one) lands on the clipboard. Copies only on the n-th
    // keystroke when `copies_on` says so.
    struct Program {
        std::optional<std::string> selection = "Pažymėtas tekstas";
        // What the copy offers in place of the selection's text (an image
        // copied on its own), when set.
        std::optional<ClipboardFormats> copied;
        std::chrono::milliseconds delay = 5ms;
        // Compared for equality with copies_sent, which counts from 1. With 2, the first keystroke
        // is ignored, the second delivers the selection and a third does nothing again; 0 never
        // delivers.
        int copies_on = 1;
        // Same handle as the default foreground_window; a test that changes one changes the other
        // too if they are to agree.
        WindowHandle window = 0x400001;
    };

    class Clock final : public MonotonicClock {
    public:
        explicit Clock(FakeDesk& d) : d_(d) {}
        time_point now() override {
            std::lock_guard lock(d_.mutex_);
            return d_.now_;
        }
        // Takes no lock here, since advance_to locks the mutex itself and a second lock on the
        // same thread would deadlock.
        void sleep_until(time_point when) override { d_.advance_to(when); }

    private:
        FakeDesk& d_;
    };

    class Keys final : public Keyboard {
    public:
        explicit Keys(FakeDesk& d) : d_(d) {}
        bool modifiers_down() override {
            std::lock_guard lock(d_.mutex_);
            ++d_.modifier_looks;
            for (const auto& [from, to] : d_.modifiers_held)
                if (d_.now_ >= from && d_.now_ < to) return true;
            return false;
        }
        Result<void> send_copy() override {
            std::lock_guard lock(d_.mutex_);
            d_.log_locked("copy");
            ++d_.copies_sent;
            if (d_.program.copied && d_.copies_sent == d_.program.copies_on)
                d_.at_locked(d_.now_ + d_.program.delay, [&d = d_, formats = *d_.program.copied] {
                    d.set_formats_locked(formats);
                });
            else if (d_.program.selection && d_.copies_sent == d_.program.copies_on)
                d_.at_locked(d_.now_ + d_.program.delay, [&d = d_, text = *d_.program.selection] {
                    d.set_formats_locked({{"text", text}});
                });
            return {};
        }
        Result<void> send_paste() override {
            std::lock_guard lock(d_.mutex_);
            d_.log_locked("paste");
            d_.pasted.push_back(d_.text_locked().value_or("<no text>"));
            return {};
        }
        void release_alt() override {
            std::lock_guard lock(d_.mutex_);
            d_.log_locked("alt up");
        }
        std::chrono::milliseconds unseen_release_wait() const override {
            std::lock_guard lock(d_.mutex_);
            return d_.unseen_release_wait;
        }

    private:
        FakeDesk& d_;
    };

    class Board final : public Clipboard {
    public:
        explicit Board(FakeDesk& d) : d_(d) {}
        Result<std::string> read_text() override {
            std::lock_guard lock(d_.mutex_);
            if (auto t = d_.text_locked()) return *t;
            return fail("no text");
        }
        Result<std::string> read_image_png() override {
            std::lock_guard lock(d_.mutex_);
            for (const auto& f : d_.formats)
                if (f.type == "image/png") return f.data;
            return fail("no image");
        }
        Result<ClipboardFormats> read_all() override {
            std::lock_guard lock(d_.mutex_);
            // Only read_all is affected; read_text and read_image_png still answer from the same
            // formats.
            if (d_.read_all_fails) return fail("too large");
            return d_.formats;
        }
        Result<void> write_text(std::string_view text) override {
            std::lock_guard lock(d_.mutex_);
            d_.log_locked("write text " + std::string(text));
            // Replaces the whole set, so an image that was there is gone, and raises the
            // generation just as the user's program would.
            d_.set_formats_locked({{"text", std::string(text)}});
            return {};
        }
        Result<void> write_image_png(std::string_view png) override {
            std::lock_guard lock(d_.mutex_);
            d_.log_locked("write image");
            d_.set_formats_locked({{"image/png", std::string(png)}});
            return {};
        }
        Result<void> write_all(const ClipboardFormats& formats) override {
            std::lock_guard lock(d_.mutex_);
            d_.log_locked("write all");
            d_.set_formats_locked(formats);
            return {};
        }
        Result<void> empty() override {
            std::lock_guard lock(d_.mutex_);
            d_.log_locked("empty");
            // Emptying counts as a change. A caller that wants to wait for what comes next must
            // read generation() after this call, or wait_change returns at once.
            d_.set_formats_locked({});
            return {};
        }
        std::uint64_t generation() override {
            std::lock_guard lock(d_.mutex_);
            return d_.generation_;
        }
        void wait_change(std::uint64_t seen, time_point until) override {
            std::unique_lock lock(d_.mutex_);
            // Counts calls, not turns of the loop below.
            ++d_.waits;
            // Time moves on to the first thing that happens, or to `until`.
            while (d_.generation_ == seen && d_.now_ < until) {
                time_point next = until;
                // With a change queued at 5 ms and until at 200 ms, the clock goes to 5 ms, the
                // callback raises the generation and the wait ends there. With nothing queued it
                // goes straight to 200 ms.
                if (!d_.pending_.empty()) next = std::min(next, d_.pending_.begin()->first);
                // advance_to takes the mutex itself, so it must be free here. The loop condition
                // is checked again under the lock, which covers changes made by other threads in
                // the gap.
                lock.unlock();
                d_.advance_to(next);
                lock.lock();
            }
        }

    private:
        FakeDesk& d_;
    };

    class Foreground final : public Focus {
    public:
        explicit Foreground(FakeDesk& d) : d_(d) {}
        std::optional<ForegroundWindow> foreground() override {
            std::lock_guard lock(d_.mutex_);
            return d_.foreground_window;
        }
        void activate(WindowHandle window) override {
            std::lock_guard lock(d_.mutex_);
            d_.log_locked("activate " + std::to_string(window));
            // A failed activation is still logged, but the foreground window stays as it was.
            if (d_.activation_works) d_.foreground_window = ForegroundWindow{window, false};
        }
        bool paste_target_refused() override {
            std::lock_guard lock(d_.mutex_);
            return d_.refuse_paste;
        }

    private:
        FakeDesk& d_;
    };

    // The adapters are constructed before the state they work on, which is fine as long as their
    // constructors only store the reference.
    Clock clock{*this};
    Keys keyboard{*this};
    Board clipboard{*this};
    Foreground focus{*this};

    // Script and observations; set them before the code under test runs,
    // read them with `locked` once it has.
    Program program;
    // Times when some modifier key is down: [from, to).
    std::vector<std::pair<time_point, time_point>> modifiers_held;
    bool read_all_fails = false;
    bool activation_works = true;
    bool refuse_paste = false;
    std::optional<ForegroundWindow> foreground_window = ForegroundWindow{0x400001, false};
    ClipboardFormats formats;
    std::vector<std::string> log;  // "copy", "empty", "write text …" with the time
    std::vector<std::string> pasted;
    int copies_sent = 0;
    int modifier_looks = 0;
    std::chrono::milliseconds unseen_release_wait{0};  // a keyboard blind to the keys
    int waits = 0;

    // The mutex is held while fn runs, so fn must read the fields directly and not call elapsed(),
    // at() or an adapter. The plain auto return type turns a returned member reference into a copy
    // that can be used after the lock is gone.
    template <class F>
    auto locked(F&& fn) {
        std::lock_guard lock(mutex_);
        return fn(*this);
    }
    std::chrono::milliseconds elapsed() {
        std::lock_guard lock(mutex_);
        return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - kStart);
    }
    void hold_modifiers(std::chrono::milliseconds from, std::chrono::milliseconds to) {
        std::lock_guard lock(mutex_);
        modifiers_held.emplace_back(kStart + from, kStart + to);
    }
    // Something the outside world does at a given time.
    void at(std::chrono::milliseconds after_start, std::function<void()> fn) {
        // The callback later runs with the mutex held, so it may use set_formats_locked but
        // nothing that locks. A time already past runs at the next advance, without turning the
        // clock back.
        std::lock_guard lock(mutex_);
        at_locked(kStart + after_start, std::move(fn));
    }
    // For `at` callbacks, which run with the desk locked.
    void set_formats_locked(ClipboardFormats f) {
        formats = std::move(f);
        // Rises even when the new formats equal the old ones, so restoring identical contents is
        // still seen as a change.
        ++generation_;
    }

private:
    void log_locked(const std::string& what) {
        log.push_back(
            std::to_string(
                std::chrono::duration_cast<std::chrono::milliseconds>(now_ - kStart).count()) +
            " " + what);
    }
    std::optional<std::string> text_locked() const {
        for (const auto& f : formats)
            if (f.type == "text") return f.data;
        return std::nullopt;
    }
    void at_locked(time_point when, std::function<void()> fn) {
        pending_.emplace(when, std::move(fn));
    }
    void advance_to(time_point when) {
        std::lock_guard lock(mutex_);
        while (!pending_.empty() && pending_.begin()->first <= when) {
            auto it = pending_.begin();
            now_ = std::max(now_, it->first);
            auto fn = std::move(it->second);
            pending_.erase(it);
            fn();
        }
        now_ = std::max(now_, when);
    }

    std::mutex mutex_;
    time_point now_ = kStart;
    std::uint64_t generation_ = 0;
    std::multimap<time_point, std::function<void()>> pending_;
};

}  // namespace pelkora::test
