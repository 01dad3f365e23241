#include "capture/paste.hpp"

#include <chrono>

namespace pelkora {

namespace {
using namespace std::chrono_literals;
// Long enough for the program to read the clipboard before it changes again.
constexpr auto kPasteRead = 400ms;
}  // namespace

void restore_focus(Keyboard& keyboard, Focus& focus, WindowHandle window) {
    keyboard.release_alt();
    focus.activate(window);
}

PasteOutcome paste_text(const CaptureIo& io, Focus& focus, std::string_view text) {
    const auto target = focus.foreground();
    if (focus.paste_target_refused()) return PasteOutcome::refused;
    std::lock_guard lock(io.lock);
    if (!wait_keys_released(io.keyboard, io.clock)) return PasteOutcome::keys_held;
    const ClipboardSnapshot snapshot = take_clipboard_snapshot(io.clipboard);
    if (snapshot.kind == ClipboardSnapshot::Kind::unreadable)
        return PasteOutcome::clipboard_not_kept;
    // The lock, the key wait and the snapshot can take seconds: the keys must
    // still go where they were meant to, and there only if allowed.
    if (focus.foreground() != target) return PasteOutcome::moved;
    if (focus.paste_target_refused()) return PasteOutcome::refused;
    (void)io.clipboard.write_text_transient(text);
    (void)io.keyboard.send_paste();
    io.clock.sleep_for(kPasteRead);
    restore_clipboard_snapshot(io.clipboard, snapshot);
    return PasteOutcome::pasted;
}

}  // namespace pelkora
