#pragma once
// The system clipboard, callable from any thread; every call is complete when
// it returns (the desktop's own clipboard object usually is not).

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace pelkora {

// One representation the clipboard's owner offers: its format name as the
// desktop names it (a MIME type such as "text/html" or "image/png", or a
// native name such as "UTF8_STRING") and the bytes exactly as given.
struct ClipboardFormat {
    std::string type;
    std::string data;
    bool operator==(const ClipboardFormat&) const = default;
};
using ClipboardFormats = std::vector<ClipboardFormat>;

class Clipboard {
public:
    virtual ~Clipboard() = default;

    // The text as UTF-8; fails when the clipboard holds no text.
    virtual Result<std::string> read_text() = 0;
    // A PNG image; fails when it holds none.
    virtual Result<std::string> read_image_png() = 0;
    // Every format the owner offers that can be read, in its order; empty
    // when there is no owner. Fails when the owner offers formats but the
    // whole set cannot be taken (too large, the owner stopped answering).
    virtual Result<ClipboardFormats> read_all() = 0;

    // Each write replaces the whole content.
    virtual Result<void> write_text(std::string_view utf8) = 0;
    virtual Result<void> write_image_png(std::string_view png) = 0;
    // Offers exactly these formats, as they were read.
    virtual Result<void> write_all(const ClipboardFormats& formats) = 0;
    // Leaves the clipboard with no content.
    virtual Result<void> empty() = 0;
    // Text that is there only for a moment (the paste-back's, a restored
    // snapshot's): where the desktop keeps a clipboard history or syncs the
    // clipboard, it is left out of both.
    virtual Result<void> write_text_transient(std::string_view utf8) { return write_text(utf8); }

    // A number that changes whenever another program (or this one) takes the
    // clipboard or changes its content.
    virtual std::uint64_t generation() = 0;
    // Returns once generation() differs from `seen`, or at `until`.
    virtual void wait_change(std::uint64_t seen, std::chrono::steady_clock::time_point until) = 0;

    // The text the user last selected, handed out without a copy keystroke:
    // the primary selection on a Wayland desktop that lets no keystroke of
    // ours reach its programs. It may outlive the selection itself, so it is
    // offered only there. Fails elsewhere, and when nothing is selected.
    virtual Result<std::string> read_selection_without_keys() {
        return fail("the selection cannot be read without a keystroke here");
    }
};

}  // namespace pelkora
