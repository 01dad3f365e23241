/*
 * Keeps a connection with a small window of its own, through which it follows the clipboard's
 * ownership, asks the owner for data and answers other clients. Waiting goes through pump(): an
 * event that the caller waits for is handed to it, and the rest go to dispatch(), so other clients
 * are still served in the middle of a read. convert() sends a request, waits for the notice,
 * fetches the answer with take_property() and moves on to take_incremental() when the owner
 * announces pieces. Once lost_ is set, intern(), names(), server_time() and convert() return early
 * without using the connection.
 */
#include "platform/linux/x11/x11_selection.hpp"

#include <poll.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "platform/linux/wake_queue.hpp"
#include "platform/linux/x11/x11_error_trap.hpp"

// The connection and its event loop, and asking the clipboard's owner for a
// target; being the owner is in x11_selection_owner.cpp.

namespace pelkora {

namespace {

using std::chrono::steady_clock;

// How long the owner may take for one step of a transfer.
constexpr auto kOwnerWait = std::chrono::seconds(1);

// For an answer that came but cannot be used. take_incremental() tells the kinds apart: a piece
// refused by take_property() makes it wait on, other failures end the transfer.
Failure<ConvertFailure> refused(std::string message) {
    return fail(ConvertFailure{ConvertFailure::Kind::Refused, std::move(message)});
}

// For a wait that ended without the expected event, by timeout or by loss of the connection.
Failure<ConvertFailure> no_answer(std::string message) {
    return fail(ConvertFailure{ConvertFailure::Kind::NoAnswer, std::move(message)});
}

// Memory that Xlib hands out has to go back through XFree, not delete.
struct XFreeDeleter {
    void operator()(unsigned char* data) const {
        if (data != nullptr) XFree(data);
    }
};
using XData = std::unique_ptr<unsigned char, XFreeDeleter>;

}  // namespace

// On failure nothing stays open; on success the returned object owns the connection and closes it.
Result<std::unique_ptr<X11Selection>> X11Selection::open(std::function<void()> on_change) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return fail("no X display: DISPLAY is not set");
    Display* display = XOpenDisplay(name);
    if (display == nullptr) return fail(std::string("cannot open the X display ") + name);
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    // The XFixes protocol wants the version exchanged before its other requests. event_base is
    // kept because the server assigns the numbers of extension events.
    if (!XFixesQueryExtension(display, &event_base, &error_base) ||
        !XFixesQueryVersion(display, &major, &minor) || major < 1) {
        XCloseDisplay(display);
        return fail("the X server lacks the XFixes extension");
    }
    // Errors here come from other clients' windows vanishing while we talk
    // to them; each call that can fail says so in its own result.
    quiet_x_errors(display);
    return std::unique_ptr<X11Selection>(
        new X11Selection(display, event_base, std::move(on_change)));
}

X11Selection::X11Selection(Display* display, int fixes_event_base, std::function<void()> on_change)
    : display_(display), fixes_event_base_(fixes_event_base), on_change_(std::move(on_change)) {
    XSetWindowAttributes attributes{};
    // server_time() and take_incremental() wait for property changes on this window, and without
    // this mask those events would not arrive.
    attributes.event_mask = PropertyChangeMask;
    attributes.override_redirect = True;
    window_ =
        XCreateWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, CopyFromParent,
                      InputOnly, CopyFromParent, CWEventMask | CWOverrideRedirect, &attributes);

    const std::pair<const char*, Atom Atoms::*> wanted[] = {
        {"CLIPBOARD", &Atoms::clipboard},
        {"TARGETS", &Atoms::targets},
        {"MULTIPLE", &Atoms::multiple},
        {"TIMESTAMP", &Atoms::timestamp},
        {"INCR", &Atoms::incr},
        {"ATOM_PAIR", &Atoms::atom_pair},
        {"UTF8_STRING", &Atoms::utf8_string},
        {"text/plain;charset=utf-8", &Atoms::text_plain_utf8},
        {"text/plain", &Atoms::text_plain},
        {"TEXT", &Atoms::text},
        {"image/png", &Atoms::image_png},
        {"CLIPBOARD_MANAGER", &Atoms::clipboard_manager},
        {"SAVE_TARGETS", &Atoms::save_targets},
        {"PELKORA_TRANSFER", &Atoms::transfer},
        {"PELKORA_STAMP", &Atoms::stamp},
        {"PELKORA_SAVE_LIST", &Atoms::save_list},
    };
    std::vector<std::string> names;
    for (const auto& entry : wanted) names.emplace_back(entry.first);
    const std::vector<Atom> interned = intern(names);
    // intern() keeps the order of the names, so position i belongs to the same entry in both
    // lists.
    for (std::size_t i = 0; i < interned.size(); ++i) atoms_.*(wanted[i].second) = interned[i];

    long max_request = XExtendedMaxRequestSize(display_);
    // The extended size is 0 when the server has no big requests; the plain limit applies then.
    if (max_request == 0) max_request = XMaxRequestSize(display_);
    // The limit is counted in 4-byte units, and 1024 bytes are left for the rest of the request. A
    // limit of 65535 units gives 262140 - 1024 = 261116 bytes; a much larger one is capped at
    // 262144.
    chunk_ = std::min<std::size_t>(256 * 1024, static_cast<std::size_t>(max_request) * 4 - 1024);

    // Watch first, then look, so no change falls in between.
    XFixesSelectSelectionInput(display_, window_, atoms_.clipboard,
                               XFixesSetSelectionOwnerNotifyMask |
                                   XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    owner_ = XGetSelectionOwner(display_, atoms_.clipboard);
}

X11Selection::~X11Selection() {
    // Xlib ends the process when it finds the connection broken, so a lost
    // one is left as it is.
    if (lost_) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

// The result has one atom for each name, in order, and zeros when the connection is lost. Names
// the server does not know yet are created.
std::vector<Atom> X11Selection::intern(const std::vector<std::string>& names) {
    std::vector<Atom> atoms(names.size(), 0);
    if (names.empty() || lost_) return atoms;
    std::vector<char*> raw;
    for (const std::string& name : names) raw.push_back(const_cast<char*>(name.c_str()));
    XInternAtoms(display_, raw.data(), static_cast<int>(raw.size()), False, atoms.data());
    return atoms;
}

// The result is as long as `atoms`; an atom whose name cannot be had leaves an empty string in its
// place.
std::vector<std::string> X11Selection::names(const std::vector<Atom>& atoms) {
    std::vector<std::string> out(atoms.size());
    if (atoms.empty() || lost_) return out;
    std::vector<char*> raw(atoms.size(), nullptr);
    std::vector<Atom> ask(atoms);
    XGetAtomNames(display_, ask.data(), static_cast<int>(ask.size()), raw.data());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == nullptr) continue;
        out[i] = raw[i];
        XFree(raw[i]);
    }
    return out;
}

// The pointer leads into offers_, so it is good only until that list changes.
const SelectionOffer* X11Selection::offer(Atom target) const {
    for (const SelectionOffer& offer : offers_) {
        if (offer.target == target) return &offer;
    }
    return nullptr;
}

// ---- the event loop ---------------------------------------------------------

X11Selection::Woke X11Selection::pump(SteadyTime until, const Match& match, XEvent* matched,
                                      int fd) {
    // Each round handles queued events first, then overdue transfers, then the deadline, and
    // sleeps last. An event already queued is therefore still seen when `until` has passed.
    for (;;) {
        // Xlib may have queued events while waiting for a reply, where poll
        // cannot see them; XPending also sends what is buffered.
        while (!lost_ && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            // A matched event goes to the caller alone; dispatch() does not see it.
            if (match && match(event)) {
                *matched = event;
                return Woke::Matched;
            }
            dispatch(event);
        }
        // With a descriptor to watch, the loop carries on without the X connection.
        if (lost_ && fd < 0) return Woke::Lost;
        const SteadyTime now = steady_clock::now();
        expire_transfers(now);
        if (now >= until) return Woke::Deadline;

        // poll skips an entry with a negative descriptor and reports nothing for it, so one array
        // serves with or without either side.
        pollfd fds[2] = {{lost_ ? -1 : ConnectionNumber(display_), POLLIN, 0}, {fd, POLLIN, 0}};
        // Sleeps until the earlier of the caller's deadline and the next transfer's, so a stalled
        // transfer is dropped in time.
        const int ready = poll(fds, 2, poll_timeout(std::min(until, next_transfer_deadline())));
        // A signal is no failure: revents is still 0 then and the next round starts over.
        if (ready < 0 && errno != EINTR) lost_ = true;
        // Noted before the loop returns to XPending, which would find the broken connection and
        // end the process.
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) lost_ = true;
        if (fd >= 0 && (fds[1].revents & POLLIN) != 0) {
            // Changes that reached us with the call are seen before it runs.
            drain();
            return Woke::Fd;
        }
    }
}

void X11Selection::drain() {
    while (!lost_ && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        dispatch(event);
    }
}

void X11Selection::serve_until_readable(int fd) {
    // With no deadline and nothing to match, a valid descriptor becoming readable is what ends
    // this, even after the X connection is lost.
    pump(SteadyTime::max(), nullptr, nullptr, fd);
}

void X11Selection::dispatch(XEvent& event) {
    // The number is known only at run time, so it cannot be a case label below.
    if (event.type == fixes_event_base_ + XFixesSelectionNotify) {
        const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notify.selection != atoms_.clipboard) return;
        owner_ = notify.owner;  // None when the owner's window or client went away
        on_change_();
        return;
    }
    switch (event.type) {
        case SelectionRequest:
            answer(event.xselectionrequest);
            break;
        case SelectionClear:
            // Never one from before our latest ownership: own() handles every
            // event queued before it while it waits for the server's time.
            if (event.xselectionclear.selection == atoms_.clipboard) drop_content();
            break;
        case PropertyNotify:
            // A requestor deletes a property on its own window to ask for the next piece.
            // Deletions on our window come from our own reading and are left out.
            if (event.xproperty.window != window_ && event.xproperty.state == PropertyDelete)
                continue_transfer(event.xproperty.window, event.xproperty.atom);
            break;
        default:
            break;
    }
}

// ---- reading ----------------------------------------------------------------

Result<Time> X11Selection::server_time() {
    if (lost_) return fail("the X connection is lost");
    // A zero-length append changes nothing but is stamped with the server's time.
    unsigned char nothing = 0;
    XChangeProperty(display_, window_, atoms_.stamp, XA_INTEGER, 8, PropModeAppend, &nothing, 0);
    XEvent event;
    const auto stamped = [&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == window_ &&
               e.xproperty.atom == atoms_.stamp;
    };
    // While this waits, pump() dispatches the events that were queued before the stamp.
    if (pump(steady_clock::now() + kOwnerWait, stamped, &event) != Woke::Matched)
        return fail("the X server did not answer");
    return event.xproperty.time;
}

// Reads a property in two trips, first its size and then its content. `limit` is in bytes.
// `remove` also deletes the property, which in a piecewise transfer is the owner's signal to go
// on.
Converted X11Selection::take_property(Window window, Atom property, std::size_t limit,
                                      bool remove) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* raw = nullptr;
    // The size first, so an oversized answer is never fetched.
    if (XGetWindowProperty(display_, window, property, 0, 0, False, AnyPropertyType, &type, &format,
                           &count, &after, &raw) != Success)
        return refused("the answer could not be read");
    // Xlib allocates a buffer even for a read of length 0.
    XData(raw).reset();
    // A type of 0 means that the window has no such property.
    if (type == 0) return refused("the answer vanished before it was read");
    if (after > limit) {
        if (remove) XDeleteProperty(display_, window, property);
        return fail(ConvertFailure{ConvertFailure::Kind::TooLarge, "the content is too large"});
    }
    raw = nullptr;
    // The length is in 4-byte units, rounded up: 10 bytes need 3.
    if (XGetWindowProperty(display_, window, property, 0, static_cast<long>((after + 3) / 4),
                           remove ? True : False, AnyPropertyType, &type, &format, &count, &after,
                           &raw) != Success)
        return refused("the answer could not be read");
    const XData data(raw);
    if (type == 0) return refused("the answer vanished before it was read");
    // The property grew between the two reads. The server deletes on reading only when nothing is
    // left over, so the deletion is made up for here.
    if (after != 0) {
        if (remove) XDeleteProperty(display_, window, property);
        return refused("the answer changed while it was read");
    }

    SelectionData out{type, format, {}};
    switch (format) {
        case 8:
            out.bytes.assign(reinterpret_cast<const char*>(raw), count);
            break;
        case 16:
            // Xlib hands 16-bit items as shorts and 32-bit ones as longs.
            for (unsigned long i = 0; i < count; ++i) {
                const auto v = static_cast<std::uint16_t>(reinterpret_cast<const short*>(raw)[i]);
                out.bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
            }
            break;
        case 32:
            for (unsigned long i = 0; i < count; ++i) {
                // A long has 8 bytes on 64-bit Linux but carries a 32-bit item; 4 bytes of each
                // are kept, so three atoms give 12 bytes.
                const auto v = static_cast<std::uint32_t>(reinterpret_cast<const long*>(raw)[i]);
                out.bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
            }
            break;
        default:
            return refused("the answer has no valid format");
    }
    return out;
}

// Asks the owner for the clipboard in one format and waits at most kOwnerWait for the notice, or
// until `until` if that is sooner. `limit` holds for the whole content, in one answer or in
// pieces.
Converted X11Selection::convert(Atom target, std::size_t limit, SteadyTime until) {
    if (lost_) return no_answer("the X connection is lost");
    // Removes what an earlier request may have left, so that it cannot be taken for this answer.
    XDeleteProperty(display_, window_, atoms_.transfer);
    XConvertSelection(display_, atoms_.clipboard, target, atoms_.transfer, window_, CurrentTime);
    XEvent event;
    // The target is compared too: a late reply to an earlier request for another format goes to
    // dispatch(), which ignores it.
    const auto answered = [&](const XEvent& e) {
        return e.type == SelectionNotify && e.xselection.requestor == window_ &&
               e.xselection.selection == atoms_.clipboard && e.xselection.target == target;
    };
    if (pump(std::min(until, steady_clock::now() + kOwnerWait), answered, &event) != Woke::Matched)
        return no_answer("the clipboard's owner did not answer");
    const Atom property = event.xselection.property;
    // By the selection protocol, an owner that cannot supply the format replies with no property.
    if (property == 0) return refused("the clipboard's owner refused the format");

    // Reading also deletes the property. If the answer was INCR, that deletion tells the owner to
    // start sending pieces.
    Converted first = take_property(window_, property, limit, true);
    if (!first.ok() || first->type != atoms_.incr) return first;
    return take_incremental(property, limit, until);
}

// The owner writes piece after piece, each once we deleted the one before;
// an empty piece ends the transfer.
Converted X11Selection::take_incremental(Atom property, std::size_t limit, SteadyTime until) {
    SelectionData whole;
    for (;;) {
        XEvent event;
        // Our own deletions raise PropertyNotify as well, so just new values count.
        const auto written = [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == window_ &&
                   e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
        };
        // The one-second wait starts anew for each piece, while `until` bounds the whole transfer.
        if (pump(std::min(until, steady_clock::now() + kOwnerWait), written, &event) !=
            Woke::Matched)
            return no_answer("the clipboard's owner stopped in the middle of a transfer");
        // Each piece may use what is left of the limit: with 1000 allowed and 900 gathered, a
        // piece of 101 bytes is too large.
        Converted piece = take_property(window_, property, limit - whole.bytes.size(), true);
        if (!piece.ok()) {
            // A piece deleted under us: the next notice or the deadline decides.
            if (piece.error().kind == ConvertFailure::Kind::Refused) continue;
            return piece;
        }
        if (piece->bytes.empty()) break;
        // Format 0 means no piece has arrived yet; the first one sets type and format for the
        // whole.
        if (whole.format == 0) {
            whole.type = piece->type;
            whole.format = piece->format;
        } else if (piece->format != whole.format) {
            return refused("the clipboard's owner changed the format in the middle of a transfer");
        }
        whole.bytes += piece->bytes;
    }
    // The transfer ended before any piece with content, so the empty result is given the format of
    // plain bytes.
    if (whole.format == 0) whole.format = 8;
    return whole;
}
}  // namespace pelkora
