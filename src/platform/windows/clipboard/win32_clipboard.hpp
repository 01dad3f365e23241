#pragma once
// The Windows clipboard behind the clipboard interface. A private thread
// with a message-only window opens the clipboard and owns what we put on it,
// and hears of every change as a clipboard format listener.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clipboard.hpp"
#include "platform/windows/clipboard/clipboard_reader.hpp"

namespace pelkora {

class Win32Clipboard final : public Clipboard {
public:
    // Fails when the thread or its window cannot be made.
    static Result<std::unique_ptr<Win32Clipboard>> create();
    // Stops the thread. What we put on the clipboard stays there: the
    // system keeps it once it is set.
    ~Win32Clipboard() override;

    Win32Clipboard(const Win32Clipboard&) = delete;
    Win32Clipboard& operator=(const Win32Clipboard&) = delete;

    // Unicode text, as UTF-8.
    Result<std::string> read_text() override;
    // The registered "PNG" format as it is, otherwise a DIB made into a PNG.
    Result<std::string> read_image_png() override;
    // Every format whose data is a block of memory, named as
    // clipboard_format_name names them; bitmaps, metafiles and other
    // handles are left out (the system rebuilds a bitmap from the DIB), and
    // so are what keep_in_snapshot leaves out: formats the system made from
    // another, and OLE's private ones. Read apart from the clipboard thread:
    // it fails when the owner takes over a second to render a format, or
    // the whole set takes over 2.5 s, and at once while such an owner still
    // holds up the last one.
    Result<ClipboardFormats> read_all() override;
    Result<void> write_text(std::string_view utf8) override;
    // As "PNG" and as a version 5 DIB; a PNG the system cannot decode goes
    // on as "PNG" alone.
    Result<void> write_image_png(std::string_view png) override;
    // A snapshot put back, and the transient text, carry the formats that
    // keep them out of the clipboard history and the cloud clipboard: the
    // user's item is already there, and the paste-back's text never was
    // theirs to keep. A plain write_text is the user's own copy.
    Result<void> write_all(const ClipboardFormats& formats) override;
    Result<void> write_text_transient(std::string_view utf8) override;
    Result<void> empty() override;
    // The system's clipboard sequence number.
    std::uint64_t generation() override;
    void wait_change(std::uint64_t seen, std::chrono::steady_clock::time_point until) override;

private:
    Win32Clipboard();

    // Runs `work` on the clipboard thread and waits for its result. Never
    // call it from that thread.
    template <class Work>
    auto on_thread(Work work);
    // Empty `ready` when the window is up, else why not.
    void loop(std::promise<std::string>& ready);
    void run_tasks();
    void note_change();
    friend class ClipboardWindow;

    void* window_ = nullptr;  // the HWND, made and destroyed on the thread
    unsigned png_format_ = 0;
    ClipboardReader reader_;
    std::thread thread_;

    std::mutex tasks_mutex_;
    std::deque<std::shared_ptr<std::function<void()>>> tasks_;

    std::mutex change_mutex_;
    std::condition_variable changed_;
};

}  // namespace pelkora
