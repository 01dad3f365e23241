#pragma once
// The X11 CLIPBOARD selection behind the clipboard interface. One private
// thread owns a connection of its own: it runs every call handed to it,
// serves other programs while we own the clipboard, and watches the owner
// through XFixes. GTK's clipboard is never used.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/clipboard.hpp"
#include "platform/linux/wake_queue.hpp"

namespace pelkora {

class X11Selection;

class X11Clipboard final : public Clipboard {
public:
    // Opens $DISPLAY; fails without one or without the XFixes extension.
    static Result<std::unique_ptr<X11Clipboard>> create();
    // Stops the thread and closes the connection; content we own goes with
    // it unless store_for_exit handed it to a clipboard manager.
    ~X11Clipboard() override;

    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    Result<std::string> read_text() override;
    Result<std::string> read_image_png() override;
    Result<ClipboardFormats> read_all() override;
    Result<void> write_text(std::string_view utf8) override;
    Result<void> write_image_png(std::string_view png) override;
    Result<void> write_all(const ClipboardFormats& formats) override;
    Result<void> empty() override;
    std::uint64_t generation() override;
    void wait_change(std::uint64_t seen, std::chrono::steady_clock::time_point until) override;

    // When we still own the clipboard and a clipboard manager runs, asks it
    // to keep a copy and serves it until it is done or `limit` has passed;
    // without this, what we put back vanishes when the process ends.
    void store_for_exit(std::chrono::milliseconds limit);

private:
    X11Clipboard();

    // Runs `work` on the clipboard thread and waits for its result. Never
    // call it from that thread.
    template <class Work>
    auto on_thread(Work work);
    void loop();
    void note_change();

    std::unique_ptr<X11Selection> selection_;
    std::unique_ptr<WakeQueue> wake_;
    std::thread thread_;

    std::mutex change_mutex_;
    std::condition_variable changed_;
    std::uint64_t generation_ = 0;
};

}  // namespace pelkora
