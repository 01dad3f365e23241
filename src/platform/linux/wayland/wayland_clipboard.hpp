#pragma once
// The Wayland clipboard and primary selection through the compositor's
// data-control protocol, which serves a client with no window (wlroots
// compositors, KWin). A connection of its own, dispatched by its private
// thread: that thread makes every request and serves the content we own to
// other programs; the bytes of a read are taken from the pipe on the calling
// thread, so an owner that is slow, or is this very process, holds up no one.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard.hpp"

struct zwlr_data_control_device_v1;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_offer_v1;
struct zwlr_data_control_source_v1;
struct wl_registry;
struct wl_seat;

namespace pelkora {

class WaylandConnection;

class WaylandClipboard final : public Clipboard {
public:
    // Fails without a Wayland display, or when the compositor offers no
    // data-control (mutter, say), so that another backend can be chosen.
    // With `selection_without_keys`, the capture is handed the primary
    // selection in place of a copy: meant only where no keystroke reaches
    // the user's programs, since that selection may be an old one.
    static Result<std::unique_ptr<WaylandClipboard>> create(bool selection_without_keys = false);
    // What we own goes with the connection: the compositor keeps no copy.
    ~WaylandClipboard() override;

    WaylandClipboard(const WaylandClipboard&) = delete;
    WaylandClipboard& operator=(const WaylandClipboard&) = delete;

    // Text offered as UTF-8 that is not valid UTF-8 reads with U+FFFD in place
    // of each bad sequence; STRING is Latin-1, as X programs mean it.
    Result<std::string> read_text() override;
    Result<std::string> read_image_png() override;
    Result<ClipboardFormats> read_all() override;
    Result<void> write_text(std::string_view utf8) override;
    Result<void> write_image_png(std::string_view png) override;
    Result<void> write_all(const ClipboardFormats& formats) override;
    Result<void> empty() override;
    // Moves on with every new selection, ours included.
    std::uint64_t generation() override;
    void wait_change(std::uint64_t seen, std::chrono::steady_clock::time_point until) override;

    // The primary selection (the text the user last selected) is readable
    // only where the compositor speaks the protocol's second version.
    bool has_primary() const { return has_primary_; }
    Result<std::string> read_primary_text();
    // The primary selection, where it was asked for at creation and there is one.
    Result<std::string> read_selection_without_keys() override;
    bool reads_selection_without_keys() const { return selection_without_keys_ && has_primary_; }

    // Does nothing. Data-control content lives only as long as its owner, and
    // Wayland has no standard hand-over to a clipboard manager; a keeper such
    // as the desktop's clipboard history, where the user runs one, has copied
    // it already.
    void store_for_exit(std::chrono::milliseconds limit);

private:
    struct Offer;
    struct Source;
    struct Receiving;
    enum class Which { clipboard, primary };

    WaylandClipboard();

    // On the thread: asks the owner of the current selection for `type`.
    // With `at_generation`, fails when the clipboard changed since then.
    Result<Receiving> receive(Which which, const std::string& type,
                              std::optional<std::uint64_t> at_generation);
    Result<std::string> read_text_of(Which which);
    Result<void> own(std::vector<std::pair<std::string, std::shared_ptr<const std::string>>>);
    void serve(Source& source, const char* type, int fd);
    void on_selection(Which which, zwlr_data_control_offer_v1* offer);
    void drop_offer(Offer* offer);
    void drop_source(Source* source);

    static void on_global(void* data, wl_registry* registry, std::uint32_t name,
                          const char* interface, std::uint32_t version);

    std::unique_ptr<WaylandConnection> connection_;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwlr_data_control_manager_v1* manager_ = nullptr;
    zwlr_data_control_device_v1* device_ = nullptr;
    bool has_primary_ = false;
    bool selection_without_keys_ = false;
    bool finished_ = false;  // the compositor took the device away

    // Thread only.
    std::vector<std::unique_ptr<Offer>> offers_;
    Offer* clipboard_offer_ = nullptr;
    Offer* primary_offer_ = nullptr;
    std::vector<std::unique_ptr<Source>> sources_;

    std::mutex change_mutex_;
    std::condition_variable changed_;
    std::uint64_t generation_ = 0;
};

}  // namespace pelkora
