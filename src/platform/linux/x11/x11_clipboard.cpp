/*
 * Runs the X11 clipboard on one thread: each read or write packs its work into a lambda, on_thread
 * hands it to the loop through the wake queue, and the caller blocks until the result is back.
 * Once the thread runs, only it uses the selection until the destructor has joined it, so the
 * selection takes no lock here; the change counter, shared with other threads, has a mutex. Reads
 * copy from the held offers while we own the clipboard, and otherwise convert formats from the
 * owner under one deadline and a size limit.
 */
#include "platform/linux/x11/x11_clipboard.hpp"

#include <X11/Xatom.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "platform/linux/latin1.hpp"
#include "platform/linux/x11/x11_selection.hpp"
#include "util/text.hpp"

namespace pelkora {

namespace {

using std::chrono::steady_clock;

// Beyond this the snapshot falls back to the text or the image alone.
constexpr std::size_t kReadLimit = 64 * 1024 * 1024;
// At four bytes an atom, this leaves room for 262,144 listed targets.
constexpr std::size_t kTargetsLimit = 1024 * 1024;
// The longest a whole read may take, however busy the owner keeps us.
constexpr auto kReadTime = std::chrono::seconds(10);

// Targets that are requests about the selection, not content. Converting
// DELETE or INSERT_* would even change what the owner holds; TEXT is any
// text type the owner picks, already there under its own name.
bool is_meta_target(std::string_view name) {
    constexpr std::array<std::string_view, 8> kMeta = {
        "TARGETS", "MULTIPLE",         "TIMESTAMP",       "SAVE_TARGETS",
        "DELETE",  "INSERT_SELECTION", "INSERT_PROPERTY", "TEXT"};
    return std::find(kMeta.begin(), kMeta.end(), name) != kMeta.end();
}

// The result is valid UTF-8 whatever the owner sent. STRING is Latin-1 by convention, so its byte
// E9 becomes C3 A9; bytes of any other type are taken as UTF-8 and repaired only if invalid.
std::string text_of(const SelectionData& data) {
    if (data.type == XA_STRING) return latin1_to_utf8(data.bytes);
    return is_valid_utf8(data.bytes) ? data.bytes : to_valid_utf8(data.bytes);
}

// The first of `targets` that comes as 8-bit data. While we own the
// clipboard we answer from what we hold: asking the server would route the
// request back to this very thread, which is busy waiting for the answer.
Converted first_of(X11Selection& selection, std::initializer_list<Atom> targets) {
    // One deadline for the whole list: three slow formats share the ten seconds instead of getting
    // ten each.
    const SteadyTime until = steady_clock::now() + kReadTime;
    for (const Atom target : targets) {
        if (selection.holding()) {
            if (const SelectionOffer* offer = selection.offer(target))
                return SelectionData{offer->type, 8, *offer->data};
            continue;
        }
        Converted got = selection.convert(target, kReadLimit, until);
        if (got.ok() && got->format == 8) return got;
        // Only a refusal, or an answer that is not 8-bit, moves on to the next target. Any other
        // failure ends the search at once.
        if (!got.ok() && got.error().kind != ConvertFailure::Kind::Refused) return got;
    }
    return fail(ConvertFailure{ConvertFailure::Kind::Refused, "none of the formats asked for"});
}

}  // namespace

// ---- the thread ---------------------------------------------------------------

X11Clipboard::X11Clipboard() = default;

Result<std::unique_ptr<X11Clipboard>> X11Clipboard::create() {
    std::unique_ptr<X11Clipboard> clipboard(new X11Clipboard());
    X11Clipboard* raw = clipboard.get();
    // The callback keeps a plain pointer. It stays good when the unique_ptr is moved to the
    // caller, since the object itself does not move.
    auto selection = X11Selection::open([raw] { raw->note_change(); });
    if (!selection.ok()) return fail(selection.error().message);
    clipboard->selection_ = std::move(selection.value());
    auto wake = WakeQueue::create();
    if (!wake.ok()) return fail("cannot create the clipboard thread's wake-up");
    clipboard->wake_ = std::move(wake.value());
    // Started last, because the loop uses selection_ and wake_ without checking them.
    clipboard->thread_ = std::thread([raw] { raw->loop(); });
    return clipboard;
}

X11Clipboard::~X11Clipboard() {
    // When create() gives up early there is no thread, and perhaps no wake_ either.
    if (thread_.joinable()) {
        wake_->stop();
        thread_.join();
    }
    // Reset by hand, after the join. Left to member destruction, which runs in reverse order,
    // selection_ would outlive the mutex and condition variable that its change callback uses.
    selection_.reset();
    wake_.reset();
}

template <class Work>
auto X11Clipboard::on_thread(Work work) {
    // Capturing by reference is sound because the caller waits here until the work has run, so its
    // locals outlive their use on the other thread.
    return wake_->call([&] { return work(*selection_); });
}

void X11Clipboard::loop() {
    do {
        selection_->serve_until_readable(wake_->fd());
    } while (wake_->run_posted());
}

void X11Clipboard::note_change() {
    {
        std::lock_guard lock(change_mutex_);
        // Changed under the mutex, so a waiter cannot miss it between testing the counter and
        // going to sleep.
        ++generation_;
    }
    changed_.notify_all();
}

std::uint64_t X11Clipboard::generation() {
    std::lock_guard lock(change_mutex_);
    return generation_;
}

void X11Clipboard::wait_change(std::uint64_t seen, std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(change_mutex_);
    // A change that came before the call counts too: with 4 seen and the counter at 6, this
    // returns at once. A timeout looks the same to the caller, who has to compare generation() to
    // tell.
    changed_.wait_until(lock, until, [&] { return generation_ != seen; });
}

// ---- reading ------------------------------------------------------------------

Result<std::string> X11Clipboard::read_text() {
    return on_thread([](X11Selection& selection) -> Result<std::string> {
        // The capture polls this: an empty clipboard answers without a round trip.
        if (!selection.has_owner()) return fail("the clipboard is empty");
        const auto& atoms = selection.atoms();
        // UTF-8 first: STRING can carry only Latin-1 characters.
        Converted got = first_of(selection, {atoms.utf8_string, atoms.text_plain_utf8, XA_STRING});
        if (!got.ok()) return fail("no text on the clipboard: " + got.error().message);
        return text_of(*got);
    });
}

Result<std::string> X11Clipboard::read_image_png() {
    return on_thread([](X11Selection& selection) -> Result<std::string> {
        if (!selection.has_owner()) return fail("the clipboard is empty");
        Converted got = first_of(selection, {selection.atoms().image_png});
        if (!got.ok()) return fail("no PNG image on the clipboard: " + got.error().message);
        return std::move(got->bytes);
    });
}

Result<ClipboardFormats> X11Clipboard::read_all() {
    return on_thread([](X11Selection& selection) -> Result<ClipboardFormats> {
        ClipboardFormats formats;
        if (selection.holding()) {
            for (const SelectionOffer& offer : selection.offers()) {
                if (!is_meta_target(offer.name)) formats.push_back({offer.name, *offer.data});
            }
            return formats;
        }
        if (!selection.has_owner()) return formats;

        const SteadyTime until = steady_clock::now() + kReadTime;
        Converted listed = selection.convert(selection.atoms().targets, kTargetsLimit, until);
        if (!listed.ok())
            return fail("the clipboard's owner did not list its formats: " +
                        listed.error().message);
        if (listed->format != 32) return fail("the clipboard's owner listed its formats wrongly");
        std::vector<Atom> targets;
        // Atoms arrive packed as four bytes each in this machine's byte order. A trailing fragment
        // is ignored: ten bytes give two atoms.
        for (std::size_t i = 0; i + 4 <= listed->bytes.size(); i += 4) {
            std::uint32_t value = 0;
            std::copy_n(listed->bytes.data() + i, 4, reinterpret_cast<char*>(&value));
            const Atom target = value;
            // Zero is no atom, and a target listed twice would be fetched and stored twice.
            if (target != 0 && std::find(targets.begin(), targets.end(), target) == targets.end())
                targets.push_back(target);
        }
        const std::vector<std::string> names = selection.names(targets);

        std::size_t total = 0;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (names[i].empty() || is_meta_target(names[i])) continue;
            // The limit covers the snapshot as a whole: after 40 MiB of kept data, the next format
            // may take 24 MiB. The subtraction relies on convert() keeping to its limit, as the
            // unsigned value would otherwise wrap.
            Converted got = selection.convert(targets[i], kReadLimit - total, until);
            if (!got.ok()) {
                // An owner may list a format and still refuse it, which costs only that format.
                // Any other failure gives up the whole snapshot.
                if (got.error().kind == ConvertFailure::Kind::Refused) continue;
                return fail("cannot take " + names[i] +
                            " from the clipboard: " + got.error().message);
            }
            if (got->format != 8) continue;
            total += got->bytes.size();
            formats.push_back({names[i], std::move(got->bytes)});
        }
        return formats;
    });
}

// ---- writing ------------------------------------------------------------------

Result<void> X11Clipboard::write_text(std::string_view utf8) {
    auto text = std::make_shared<const std::string>(is_valid_utf8(utf8) ? std::string(utf8)
                                                                        : to_valid_utf8(utf8));
    auto latin1 = std::make_shared<const std::string>(utf8_to_latin1(*text));
    return on_thread([&](X11Selection& selection) {
        const auto& a = selection.atoms();
        return selection.own({
            {a.utf8_string, "UTF8_STRING", a.utf8_string, text},
            {a.text_plain_utf8, "text/plain;charset=utf-8", a.text_plain_utf8, text},
            {a.text_plain, "text/plain", a.text_plain, text},
            {XA_STRING, "STRING", XA_STRING, latin1},
            {a.text, "TEXT", a.utf8_string, text},
        });
    });
}

Result<void> X11Clipboard::write_image_png(std::string_view png) {
    // A copy, because the offer is served long after the caller's view may be gone.
    auto data = std::make_shared<const std::string>(png);
    return on_thread([&](X11Selection& selection) {
        const Atom png_atom = selection.atoms().image_png;
        return selection.own({{png_atom, "image/png", png_atom, data}});
    });
}

Result<void> X11Clipboard::write_all(const ClipboardFormats& formats) {
    // Both lists are filled in step, on the calling thread, so the clipboard thread is not held up
    // by the copying.
    std::vector<std::string> names;
    std::vector<std::shared_ptr<const std::string>> contents;
    for (const ClipboardFormat& format : formats) {
        // Atom names end at a NUL; the meta targets are ours to answer.
        if (format.type.empty() || format.type.find('\0') != std::string::npos ||
            is_meta_target(format.type) ||
            std::find(names.begin(), names.end(), format.type) != names.end())
            continue;
        names.push_back(format.type);
        contents.push_back(std::make_shared<const std::string>(format.data));
    }
    return on_thread([&](X11Selection& selection) -> Result<void> {
        // A snapshot of an empty clipboard puts back an empty one.
        if (names.empty()) return selection.disown();
        const std::vector<Atom> atoms = selection.intern(names);
        std::vector<SelectionOffer> offers;
        for (std::size_t i = 0; i < names.size(); ++i) {
            // A format keeps only its name and bytes, so the target doubles as the type of the
            // reply. Names without an atom are left out.
            if (atoms[i] != 0) offers.push_back({atoms[i], names[i], atoms[i], contents[i]});
        }
        return selection.own(std::move(offers));
    });
}

Result<void> X11Clipboard::empty() {
    return on_thread([](X11Selection& selection) { return selection.disown(); });
}

void X11Clipboard::store_for_exit(std::chrono::milliseconds limit) {
    // Fixed before the work is queued, so time spent waiting for the thread counts against the
    // limit.
    const SteadyTime until = steady_clock::now() + limit;
    on_thread([&](X11Selection& selection) { selection.store(until); });
}

}  // namespace pelkora
