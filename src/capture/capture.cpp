#include "capture/capture.hpp"

#include <algorithm>
#include <chrono>

#include "util/text.hpp"

namespace pelkora {

namespace {

using namespace std::chrono_literals;

constexpr auto kKeyWait = 800ms;
constexpr auto kKeyLook = 10ms;
constexpr auto kCopyWait = 1200ms;
constexpr auto kClipboardLook = 30ms;
constexpr auto kSecondCopy = 400ms;

// The copy loop, from just after the first keystroke.
CaptureResult wait_for_copy(const CaptureIo& io, const ClipboardSnapshot& snapshot,
                            std::uint64_t emptied) {
    const auto t0 = io.clock.now();
    const auto deadline = t0 + kCopyWait;
    bool resent = false;
    for (;;) {
        const auto now = io.clock.now();
        if (now >= deadline) {
            restore_clipboard_snapshot(io.clipboard, snapshot);
            return capture::NothingSelected{};
        }
        // Some programs miss the first Ctrl+C; a second one goes only while
        // no modifier is down, or the program would see another chord.
        if (!resent && now - t0 >= kSecondCopy && !io.keyboard.modifiers_down()) {
            (void)io.keyboard.send_copy();
            resent = true;
        }
        const auto seen = io.clipboard.generation();
        auto text = io.clipboard.read_text();
        if ((!text || text->empty()) && seen != emptied) {
            // Someone took the clipboard since we emptied it, with no text:
            // an image copied on its own is the selection.
            if (auto image = io.clipboard.read_image_png(); image && !image->empty()) {
                restore_clipboard_snapshot(io.clipboard, snapshot);
                return capture::Image{std::move(*image)};
            }
        }
        if (!text || text->empty()) {
            // Woken as soon as the program takes the clipboard; the look
            // every 30 ms is only the ceiling.
            io.clipboard.wait_change(seen, std::min(io.clock.now() + kClipboardLook, deadline));
            continue;
        }
        restore_clipboard_snapshot(io.clipboard, snapshot);
        if (trim_unicode_space(*text).empty()) return capture::NothingSelected{};
        return capture::Text{std::move(*text)};
    }
}

}  // namespace

bool wait_keys_released(Keyboard& keyboard, MonotonicClock& clock) {
    if (const auto unseen = keyboard.unseen_release_wait(); unseen > 0ms) {
        clock.sleep_until(clock.now() + std::min<std::chrono::milliseconds>(unseen, kKeyWait));
        return true;
    }
    const auto deadline = clock.now() + kKeyWait;
    for (;;) {
        const auto seen = keyboard.releases();
        if (!keyboard.modifiers_down()) return true;
        const auto now = clock.now();
        if (now >= deadline) return false;
        // Woken by a release where the keyboard can tell; the look every
        // 10 ms is only the ceiling.
        const auto next = std::min(now + kKeyLook, deadline);
        if (!keyboard.wait_release(seen, next)) clock.sleep_until(next);
    }
}

ClipboardSnapshot take_clipboard_snapshot(Clipboard& clipboard) {
    ClipboardSnapshot snapshot;
    auto all = clipboard.read_all();
    if (all && !all->empty()) {
        snapshot.kind = ClipboardSnapshot::Kind::formats;
        snapshot.formats = std::move(*all);
    } else if (auto text = clipboard.read_text()) {
        snapshot.kind = ClipboardSnapshot::Kind::text;
        snapshot.bytes = std::move(*text);
    } else if (auto image = clipboard.read_image_png()) {
        snapshot.kind = ClipboardSnapshot::Kind::image;
        snapshot.bytes = std::move(*image);
    } else if (!all) {
        // Formats were offered but none could be taken: an empty clipboard
        // put back would lose them.
        snapshot.kind = ClipboardSnapshot::Kind::unreadable;
    }
    return snapshot;
}

void restore_clipboard_snapshot(Clipboard& clipboard, const ClipboardSnapshot& snapshot) {
    switch (snapshot.kind) {
        case ClipboardSnapshot::Kind::formats:
            (void)clipboard.write_all(snapshot.formats);
            break;
        case ClipboardSnapshot::Kind::text:
            (void)clipboard.write_text_transient(snapshot.bytes);
            break;
        case ClipboardSnapshot::Kind::image:
            (void)clipboard.write_image_png(snapshot.bytes);
            break;
        case ClipboardSnapshot::Kind::nothing:
            (void)clipboard.empty();
            break;
        case ClipboardSnapshot::Kind::unreadable:
            break;
    }
}

CaptureResult capture_selection(const CaptureIo& io) {
    std::unique_lock lock(io.lock, std::try_to_lock);
    if (!lock.owns_lock()) return capture::Busy{};
    // Only where no keystroke can copy does the desktop hand out the text
    // last selected: then no key goes and the clipboard stays as it is, so
    // the held hotkey does not matter.
    if (auto selected = io.clipboard.read_selection_without_keys();
        selected && !trim_unicode_space(*selected).empty())
        return capture::Text{std::move(*selected)};
    // The snapshot is read while the user still holds the hotkey, so that its
    // time is not added after the release; it is read again should the
    // clipboard change before the keys are up. Reading touches nothing.
    const auto before = io.clipboard.generation();
    ClipboardSnapshot snapshot = take_clipboard_snapshot(io.clipboard);
    if (!wait_keys_released(io.keyboard, io.clock)) return capture::KeysHeld{};
    if (io.clipboard.generation() != before) snapshot = take_clipboard_snapshot(io.clipboard);
    if (snapshot.kind == ClipboardSnapshot::Kind::unreadable) return capture::ClipboardNotKept{};

    // From here on any text on the clipboard is the copy.
    (void)io.clipboard.empty();
    const auto emptied = io.clipboard.generation();
    (void)io.keyboard.send_copy();
    return wait_for_copy(io, snapshot, emptied);
}

}  // namespace pelkora
