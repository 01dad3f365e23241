#pragma once
// Reading the foreground program's selection through the clipboard: wait for
// the user to let go of the hotkey, keep what the clipboard held, send the
// copy keystroke, take the text that lands, and put the clipboard back.

#include <mutex>
#include <string>
#include <variant>

#include "platform/clipboard.hpp"
#include "platform/keyboard.hpp"
#include "util/monotonic_clock.hpp"

namespace pelkora {

// What captures and pastes work through. `lock` is the one capture lock of
// the process: captures only try it, pastes wait for it.
struct CaptureIo {
    Keyboard& keyboard;
    Clipboard& clipboard;
    MonotonicClock& clock;
    std::mutex& lock;
};

namespace capture {
struct Text {
    std::string text;  // as read, not trimmed; never white space only
    bool operator==(const Text&) const = default;
};
// The copy left an image and no text (an image selected in a browser or a
// viewer): the PNG file as the clipboard gave it.
struct Image {
    std::string png;
    bool operator==(const Image&) const = default;
};
struct NothingSelected {
    bool operator==(const NothingSelected&) const = default;
};
struct KeysHeld {
    bool operator==(const KeysHeld&) const = default;
};
struct Busy {
    bool operator==(const Busy&) const = default;
};
// The clipboard held something that could not be kept (its owner did not
// answer in time, or it was too large, with no text or image to fall back
// on): nothing was copied, so the user's content is as it was.
struct ClipboardNotKept {
    bool operator==(const ClipboardNotKept&) const = default;
};
}  // namespace capture

using CaptureResult = std::variant<capture::Text, capture::NothingSelected, capture::KeysHeld,
                                   capture::Busy, capture::ClipboardNotKept, capture::Image>;

// What the clipboard held before we touched it. Every format the owner
// offered where they can all be taken; otherwise its text, or its image.
// Unreadable when it held something of which none of these could be taken:
// then the clipboard must not be touched, for nothing could put it back.
struct ClipboardSnapshot {
    enum class Kind { nothing, text, image, formats, unreadable };
    Kind kind = Kind::nothing;
    std::string bytes;  // the text, or the PNG image
    ClipboardFormats formats;
};

// True once Control, Shift, Alt and both Super keys are up; false when one
// is still down after 800 ms.
bool wait_keys_released(Keyboard& keyboard, MonotonicClock& clock);

ClipboardSnapshot take_clipboard_snapshot(Clipboard& clipboard);
// Failures are ignored: there is nothing better to do with them. An
// unreadable snapshot leaves the clipboard as it is.
void restore_clipboard_snapshot(Clipboard& clipboard, const ClipboardSnapshot& snapshot);

// Blocking, up to about two seconds; on a worker thread, never the event loop.
// Takes the selection as the desktop hands it out where it can, else copies it.
CaptureResult capture_selection(const CaptureIo& io);

}  // namespace pelkora
