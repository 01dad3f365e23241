/*
 * Reads, replaces and watches the desktop's selections through data-control. Compositor events
 * build up a list of offers and point the clipboard and primary slots at the current ones; a
 * clipboard change also moves a counter that other threads can wait on. A read picks a type on the
 * connection's thread, hands the owner the write end of a pipe there, then drains the read end on
 * the calling thread. A write registers a source that holds the bytes, and the thread feeds them
 * to whoever asks until the compositor cancels that source. Proxies are used on that thread alone,
 * so work on them goes through run().
 */
#include "platform/linux/wayland/wayland_clipboard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/linux/latin1.hpp"
#include "platform/linux/unique_fd.hpp"
#include "platform/linux/wayland/data_pipe.hpp"
#include "platform/linux/wayland/wl_connection.hpp"
#include "util/text.hpp"
#include "wayland/data-control-client.h"

namespace pelkora {

namespace {

using Clock = std::chrono::steady_clock;

// Beyond this a snapshot falls back to the text or the image alone.
constexpr std::size_t kReadLimit = 64 * 1024 * 1024;
// The longest an owner may go without sending a byte, and the longest a
// whole read may take, however busy it keeps us.
constexpr auto kOwnerWait = std::chrono::seconds(1);
constexpr auto kReadTime = std::chrono::seconds(10);
// The longest a reader of our content may leave its pipe full.
constexpr auto kReaderWait = std::chrono::seconds(5);
// A hostile owner's list of types ends here.
constexpr std::size_t kMaxTypes = 256;
// Longer is no MIME type, and would not fit in one request.
constexpr std::size_t kMaxTypeLength = 1024;

// Text types in the order they are asked for, and offered.
constexpr std::array<std::string_view, 5> kTextTypes = {"text/plain;charset=utf-8", "UTF8_STRING",
                                                        "text/plain", "TEXT", "STRING"};

// Compares without regard to ASCII case, whatever the locale: 'T' (84) becomes 84 + 32 = 116, 't',
// and other bytes stay as they are. The sizes are compared first because std::equal is given no
// end for `b`.
bool same_type(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

}  // namespace

// One offer announced by the compositor. The listener keeps the address of `types`, so an Offer
// must stay where it was allocated; offers_ holds pointers for that reason, and may grow freely.
struct WaylandClipboard::Offer {
    zwlr_data_control_offer_v1* proxy;
    std::vector<std::string> types;
};

// Content we own, one entry for each type offered. The bytes are shared so that a transfer already
// under way can finish after the compositor cancels the source and this object is freed. `owner`
// leads the C callbacks back to the clipboard.
struct WaylandClipboard::Source {
    zwlr_data_control_source_v1* proxy;
    std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> content;
    WaylandClipboard* owner;
};

// A transfer that has been asked for: `fd` is the read end of the pipe and closes with this
// object, also when the caller gives up halfway.
struct WaylandClipboard::Receiving {
    UniqueFd fd;
    std::string type;
};

namespace {

// Here `data` is the offer's list of types, not the clipboard. Each announced type is added once,
// in the owner's order; repeats, and whatever comes after the list is full, are dropped without an
// error.
const zwlr_data_control_offer_v1_listener kOfferListener = {
    .offer =
        [](void* data, zwlr_data_control_offer_v1*, const char* type) {
            auto& types = *static_cast<std::vector<std::string>*>(data);
            if (types.size() < kMaxTypes &&
                std::find(types.begin(), types.end(), type) == types.end())
                types.emplace_back(type);
        },
};

}  // namespace

// ---- the connection -----------------------------------------------------------

WaylandClipboard::WaylandClipboard() = default;

// Binds the first manager and the first seat announced; later ones are ignored, so the pointers
// never change hands while the device depends on them.
void WaylandClipboard::on_global(void* data, wl_registry* registry, std::uint32_t name,
                                 const char* interface, std::uint32_t version) {
    auto* self = static_cast<WaylandClipboard*>(data);
    if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 &&
        self->manager_ == nullptr) {
        // Never bind above what the compositor announces, nor above 2, the highest version handled
        // here. Announced 1 gives 1 and no primary selection; announced 2 or 5 gives 2 and
        // has_primary_ true.
        const std::uint32_t bound = std::min<std::uint32_t>(version, 2);
        self->manager_ = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, bound));
        self->has_primary_ = bound >= 2;
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->seat_ == nullptr) {
        self->seat_ =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    }
}

// Sets up in two round trips on the connection's thread: the first collects the globals, the
// second the selections that exist already. A failure at any step returns through the unique_ptr,
// whose destructor releases whatever had been bound by then.
Result<std::unique_ptr<WaylandClipboard>> WaylandClipboard::create(bool selection_without_keys) {
    auto connection = WaylandConnection::connect();
    if (!connection.ok()) return fail(connection.error().message);
    std::unique_ptr<WaylandClipboard> clipboard(new WaylandClipboard());
    clipboard->selection_without_keys_ = selection_without_keys;
    clipboard->connection_ = std::move(connection.value());
    WaylandClipboard* self = clipboard.get();
    auto bound = self->connection_->run([self]() -> Result<void> {
        // The listener tables are static because libwayland stores the pointer and does not copy
        // the table; they have to outlive every proxy they are attached to.
        static const wl_registry_listener registry_listener = {
            .global = &WaylandClipboard::on_global,
            .global_remove = [](void*, wl_registry*, std::uint32_t) {},
        };
        static const zwlr_data_control_device_v1_listener device_listener = {
            .data_offer =
                [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy) {
                    auto* me = static_cast<WaylandClipboard*>(data);
                    auto offer = std::make_unique<Offer>(Offer{proxy, {}});
                    // Attached inside the handler, since the events that name the offer's types
                    // follow directly and would be lost without a listener. Moving the unique_ptr
                    // into offers_ leaves the address of `types` unchanged.
                    zwlr_data_control_offer_v1_add_listener(proxy, &kOfferListener, &offer->types);
                    me->offers_.push_back(std::move(offer));
                },
            .selection =
                [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy) {
                    static_cast<WaylandClipboard*>(data)->on_selection(Which::clipboard, proxy);
                },
            .finished =
                [](void* data, zwlr_data_control_device_v1* device) {
                    auto* me = static_cast<WaylandClipboard*>(data);
                    zwlr_data_control_device_v1_destroy(device);
                    // Cleared so that the destructor does not destroy the device a second time.
                    // finished_ then makes read_text_of and own fail before they would need it.
                    me->device_ = nullptr;
                    me->finished_ = true;
                },
            .primary_selection =
                [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy) {
                    static_cast<WaylandClipboard*>(data)->on_selection(Which::primary, proxy);
                },
        };
        self->registry_ = wl_display_get_registry(self->connection_->display());
        wl_registry_add_listener(self->registry_, &registry_listener, self);
        // The manager and the seat are set by on_global during this round trip, so testing them
        // any earlier would find both null.
        if (auto done = self->connection_->roundtrip(); !done.ok()) return done;
        if (self->manager_ == nullptr)
            return fail(
                "the Wayland compositor offers no data-control (zwlr_data_control_manager_v1): "
                "the clipboard cannot be reached without a window");
        if (self->seat_ == nullptr) return fail("the Wayland compositor offers no seat");
        self->device_ = zwlr_data_control_manager_v1_get_data_device(self->manager_, self->seat_);
        zwlr_data_control_device_v1_add_listener(self->device_, &device_listener, self);
        // The current selections arrive now.
        return self->connection_->roundtrip();
    });
    if (!bound.ok()) return fail(bound.error().message);
    return clipboard;
}

// The proxies must be destroyed on the thread and before the display is disconnected, hence run()
// first and the reset after it. The reset joins the thread, so no callback can still be running
// when the members holding Offer and Source objects are freed.
WaylandClipboard::~WaylandClipboard() {
    if (!connection_) return;
    connection_->run([this] {
        for (auto& source : sources_) zwlr_data_control_source_v1_destroy(source->proxy);
        for (auto& offer : offers_) zwlr_data_control_offer_v1_destroy(offer->proxy);
        if (device_ != nullptr) zwlr_data_control_device_v1_destroy(device_);
        if (manager_ != nullptr) zwlr_data_control_manager_v1_destroy(manager_);
        if (seat_ != nullptr) wl_seat_destroy(seat_);
        if (registry_ != nullptr) wl_registry_destroy(registry_);
        // Destroy requests are only queued until a flush, and the connection is about to go.
        wl_display_flush(connection_->display());
    });
    connection_.reset();
}

// Makes the offer behind `proxy` the current one for `which`. A null proxy stands for an empty
// selection: it matches no offer, so the slot becomes null. Only a clipboard change counts as a
// new generation; a primary change leaves waiters asleep.
void WaylandClipboard::on_selection(Which which, zwlr_data_control_offer_v1* proxy) {
    Offer* offer = nullptr;
    for (auto& o : offers_) {
        if (o->proxy == proxy) offer = o.get();
    }
    Offer*& current = which == Which::clipboard ? clipboard_offer_ : primary_offer_;
    // The slot is updated before the old offer is tested against both slots, so it is dropped only
    // when neither refers to it any more. The same offer announced again is kept.
    Offer* previous = std::exchange(current, offer);
    if (previous != nullptr && previous != offer && previous != clipboard_offer_ &&
        previous != primary_offer_)
        drop_offer(previous);
    if (which != Which::clipboard) return;
    {
        // The counter is read from other threads, so it changes under the mutex. The lock ends
        // before the notification, letting a woken waiter take it at once.
        std::lock_guard lock(change_mutex_);
        ++generation_;
    }
    changed_.notify_all();
}

void WaylandClipboard::drop_offer(Offer* offer) {
    // The proxy goes first: its listener data points into the Offer that the next line frees. The
    // caller must have cleared any slot that points here.
    zwlr_data_control_offer_v1_destroy(offer->proxy);
    std::erase_if(offers_, [offer](const auto& o) { return o.get() == offer; });
}

std::uint64_t WaylandClipboard::generation() {
    std::lock_guard lock(change_mutex_);
    return generation_;
}

void WaylandClipboard::wait_change(std::uint64_t seen,
                                   std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(change_mutex_);
    // Returns at once if the counter has already moved past `seen`, so a change between
    // generation() and this call is not missed. The predicate also absorbs spurious wake-ups.
    // Nothing tells a change from a timeout; a caller that cares compares generation() again.
    changed_.wait_until(lock, until, [&] { return generation_ != seen; });
}

// ---- reading ------------------------------------------------------------------

Result<WaylandClipboard::Receiving> WaylandClipboard::receive(
    Which which, const std::string& type, std::optional<std::uint64_t> at_generation) {
    // The generation check and the request are one piece of work on the thread, with no events
    // dispatched in between, so the offer that was checked is the offer that is asked.
    return connection_->run([&]() -> Result<Receiving> {
        if (connection_->lost()) return fail("the Wayland connection is lost");
        if (at_generation && generation() != *at_generation)
            return fail("the clipboard changed while being read");
        const Offer* offer = which == Which::clipboard ? clipboard_offer_ : primary_offer_;
        if (offer == nullptr) return fail("the selection is empty");
        int ends[2];
        // Close-on-exec matters for more than tidiness: a child process that inherited the write
        // end would keep the pipe open, and the reader would wait for an end that does not come.
        if (pipe2(ends, O_CLOEXEC) != 0) return fail("cannot make a pipe for the selection");
        UniqueFd reading(ends[0]);
        // The request carries a copy of the descriptor; ours goes at once so
        // that the owner's close is the end of the data.
        zwlr_data_control_offer_v1_receive(offer->proxy, type.c_str(), ends[1]);
        close(ends[1]);
        // The request has only been queued so far. It is sent now because the caller starts
        // waiting for the bytes as soon as this returns.
        wl_display_flush(connection_->display());
        return Receiving{std::move(reading), type};
    });
}

// Picks a type on the thread, asks for it, then takes and decodes the bytes on the calling thread.
// The offer may be dropped between the two visits to the thread, so Pick carries copies and no
// pointer to it.
Result<std::string> WaylandClipboard::read_text_of(Which which) {
    struct Pick {
        std::string type;
        std::uint64_t generation;
    };
    auto pick = connection_->run([&]() -> Result<Pick> {
        if (finished_) return fail("the compositor withdrew the clipboard");
        const Offer* offer = which == Which::clipboard ? clipboard_offer_ : primary_offer_;
        // The capture polls this: an empty selection answers without a round trip.
        if (offer == nullptr)
            return fail(which == Which::clipboard ? "the clipboard is empty"
                                                  : "nothing is selected");
        // Our order decides, not the owner's: an offer of STRING then text/plain yields
        // text/plain. The owner's own spelling is returned, because that is what it will be asked
        // for.
        for (const std::string_view wanted : kTextTypes) {
            for (const std::string& type : offer->types) {
                // The generation is taken with the type. If it is 7 here and a new selection makes
                // it 8, receive() fails instead of asking the new owner for a type chosen from the
                // old list.
                if (same_type(type, wanted)) return Pick{type, generation()};
            }
        }
        return fail("no text on the clipboard");
    });
    if (!pick.ok()) return fail(pick.error().message);
    // The primary selection changes as the user selects; whatever it holds
    // when asked is the answer.
    auto receiving =
        receive(which, pick->type,
                which == Which::clipboard ? std::optional(pick->generation) : std::nullopt);
    if (!receiving.ok()) return fail(receiving.error().message);
    auto bytes =
        take_from_pipe(receiving->fd.get(), kReadLimit, Clock::now() + kReadTime, kOwnerWait);
    if (!bytes.ok()) return fail("cannot take the text: " + bytes.error().message);
    if (pick->type == "STRING") return latin1_to_utf8(*bytes);
    return is_valid_utf8(*bytes) ? std::move(*bytes) : to_valid_utf8(*bytes);
}

Result<std::string> WaylandClipboard::read_text() {
    return read_text_of(Which::clipboard);
}

Result<std::string> WaylandClipboard::read_primary_text() {
    // has_primary_ is settled before create() hands out the object, so it can be read here without
    // going to the thread.
    if (!has_primary_) return fail("the compositor offers no primary selection");
    return read_text_of(Which::primary);
}

Result<std::string> WaylandClipboard::read_selection_without_keys() {
    if (!selection_without_keys_) return Clipboard::read_selection_without_keys();
    return read_primary_text();
}

// Asks only for the exact type image/png and returns the bytes as they come, without checking that
// they are a PNG. As with text, the generation ties the request to the offer that was inspected.
Result<std::string> WaylandClipboard::read_image_png() {
    auto at = connection_->run([&]() -> Result<std::uint64_t> {
        if (clipboard_offer_ == nullptr) return fail("the clipboard is empty");
        const auto& types = clipboard_offer_->types;
        if (std::find(types.begin(), types.end(), "image/png") == types.end())
            return fail("no PNG image on the clipboard");
        return generation();
    });
    if (!at.ok()) return fail(at.error().message);
    auto receiving = receive(Which::clipboard, "image/png", *at);
    if (!receiving.ok()) return fail(receiving.error().message);
    auto bytes =
        take_from_pipe(receiving->fd.get(), kReadLimit, Clock::now() + kReadTime, kOwnerWait);
    if (!bytes.ok()) return fail("cannot take the image: " + bytes.error().message);
    return std::move(*bytes);
}

// Takes every offered type in turn, in the owner's order. It is all or nothing: a failed transfer,
// or a clipboard change halfway, discards what was read, so the result never mixes two selections.
// An empty clipboard succeeds with an empty list.
Result<ClipboardFormats> WaylandClipboard::read_all() {
    struct Listed {
        std::vector<std::string> types;
        std::uint64_t generation;
    };
    // The list is copied on the thread, since the offer and its strings may be freed while the
    // transfers below are running.
    const Listed listed = connection_->run([&] {
        Listed out{{}, generation()};
        if (clipboard_offer_ != nullptr) out.types = clipboard_offer_->types;
        return out;
    });
    ClipboardFormats formats;
    // One deadline covers all the types together; setting it inside the loop would allow the full
    // time for each.
    const auto until = Clock::now() + kReadTime;
    std::size_t total = 0;
    for (const std::string& type : listed.types) {
        auto receiving = receive(Which::clipboard, type, listed.generation);
        if (!receiving.ok()) return fail(receiving.error().message);
        // The size limit is shared as well: once 40 MiB have been taken, the next type is read
        // with a limit of 24 MiB.
        auto bytes = take_from_pipe(receiving->fd.get(), kReadLimit - total, until, kOwnerWait);
        if (!bytes.ok())
            return fail("cannot take " + type + " from the clipboard: " + bytes.error().message);
        total += bytes->size();
        formats.push_back({type, std::move(*bytes)});
    }
    return formats;
}

// ---- writing ------------------------------------------------------------------

Result<void> WaylandClipboard::own(
    std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> content) {
    // Capturing `content` by reference works because run() waits for the result. Empty content
    // creates no source, and the null passed to set_selection clears the clipboard.
    return connection_->run([&]() -> Result<void> {
        static const zwlr_data_control_source_v1_listener source_listener = {
            .send =
                [](void* data, zwlr_data_control_source_v1*, const char* type, std::int32_t fd) {
                    auto* source = static_cast<Source*>(data);
                    source->owner->serve(*source, type, fd);
                },
            .cancelled =
                [](void* data, zwlr_data_control_source_v1*) {
                    auto* source = static_cast<Source*>(data);
                    source->owner->drop_source(source);
                },
        };
        if (connection_->lost()) return fail("the Wayland connection is lost");
        if (finished_) return fail("the compositor withdrew the clipboard");
        zwlr_data_control_source_v1* source = nullptr;
        if (!content.empty()) {
            source = zwlr_data_control_manager_v1_create_data_source(manager_);
            auto held = std::make_unique<Source>(Source{source, std::move(content), this});
            zwlr_data_control_source_v1_add_listener(source, &source_listener, held.get());
            for (const auto& [type, bytes] : held->content)
                zwlr_data_control_source_v1_offer(source, type.c_str());
            // Stored before the round trip below, which may already dispatch a send or cancelled
            // event for this source. The listener's pointer stays good, as only the unique_ptr
            // moves. The source being replaced is not removed here; its own cancelled event does
            // that.
            sources_.push_back(std::move(held));
        }
        zwlr_data_control_device_v1_set_selection(device_, source);
        // Once the compositor has handled it, its selection event is in: a
        // read from now on sees the new content.
        return connection_->roundtrip();
    });
}

// Called when the compositor cancels a source. Readers still being served are not cut off, as each
// transfer holds its own reference to the bytes.
void WaylandClipboard::drop_source(Source* source) {
    zwlr_data_control_source_v1_destroy(source->proxy);
    std::erase_if(sources_, [source](const auto& s) { return s.get() == source; });
}

// Written as the reader takes it, never waiting on a full pipe: the thread
// has other readers and every caller to serve.
void WaylandClipboard::serve(Source& source, const char* type, int fd) {
    std::shared_ptr<const std::string> bytes;
    for (const auto& [offered, data] : source.content) {
        if (offered == type) bytes = data;
    }
    // Closing without writing gives the reader an empty result for a type we do not hold. A pipe
    // that cannot be made non-blocking is refused too, since one full pipe would then stall the
    // whole thread. The existing flags are read first so that they are kept.
    if (!bytes || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        close(fd);
        return;
    }
    // The first write is tried at once, as if poll had reported room, so short content may need no
    // watch at all. A returned deadline means there is more to do, and the writer moves into the
    // watch along with its hold on the bytes.
    auto write_some = pipe_writer(fd, std::move(bytes), kReaderWait);
    if (auto again = write_some(POLLOUT))
        connection_->watch(fd, POLLOUT, *again, std::move(write_some));
}

Result<void> WaylandClipboard::write_text(std::string_view utf8) {
    auto text = std::make_shared<const std::string>(is_valid_utf8(utf8) ? std::string(utf8)
                                                                        : to_valid_utf8(utf8));
    // Converted from the repaired text and not from the raw argument, so utf8_to_latin1 is given
    // valid UTF-8. STRING gets this copy; the other types share the one UTF-8 string.
    auto latin1 = std::make_shared<const std::string>(utf8_to_latin1(*text));
    std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> content;
    for (const std::string_view type : kTextTypes)
        content.emplace_back(std::string(type), type == "STRING" ? latin1 : text);
    return own(std::move(content));
}

Result<void> WaylandClipboard::write_image_png(std::string_view png) {
    return own({{"image/png", std::make_shared<const std::string>(png)}});
}

// Entries that cannot be offered are skipped without an error, and of two entries with the same
// type the first wins. If nothing is left, own() receives an empty list and clears the clipboard.
Result<void> WaylandClipboard::write_all(const ClipboardFormats& formats) {
    std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> content;
    for (const ClipboardFormat& format : formats) {
        // A type goes on the wire as a C string, within one message.
        if (format.type.empty() || format.type.size() > kMaxTypeLength ||
            format.type.find('\0') != std::string::npos ||
            std::any_of(content.begin(), content.end(),
                        [&](const auto& c) { return c.first == format.type; }))
            continue;
        content.emplace_back(format.type, std::make_shared<const std::string>(format.data));
    }
    // A snapshot of an empty clipboard puts back an empty one.
    return own(std::move(content));
}

Result<void> WaylandClipboard::empty() {
    return own({});
}

void WaylandClipboard::store_for_exit(std::chrono::milliseconds) {}

}  // namespace pelkora
