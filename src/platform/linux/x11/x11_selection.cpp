#include "platform/linux/x11/x11_selection.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/linux/wake_queue.hpp"
#include "platform/linux/x11/x11_error_trap.hpp"

namespace pelkora {

namespace {

using std::chrono::steady_clock;

// How long the other side may take for one step of a transfer.
constexpr auto kOwnerWait = std::chrono::seconds(1);
constexpr auto kRequestorWait = std::chrono::seconds(5);

Failure<ConvertFailure> refused(std::string message) {
    return fail(ConvertFailure{ConvertFailure::Kind::Refused, std::move(message)});
}

Failure<ConvertFailure> no_answer(std::string message) {
    return fail(ConvertFailure{ConvertFailure::Kind::NoAnswer, std::move(message)});
}

struct XFreeDeleter {
    void operator()(unsigned char* data) const {
        if (data != nullptr) XFree(data);
    }
};
using XData = std::unique_ptr<unsigned char, XFreeDeleter>;

}  // namespace

Result<std::unique_ptr<X11Selection>> X11Selection::open(std::function<void()> on_change) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return fail("no X display: DISPLAY is not set");
    Display* display = XOpenDisplay(name);
    if (display == nullptr) return fail(std::string("cannot open the X display ") + name);
    int event_base = 0, error_base = 0, major = 0, minor = 0;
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
    for (std::size_t i = 0; i < interned.size(); ++i) atoms_.*(wanted[i].second) = interned[i];

    long max_request = XExtendedMaxRequestSize(display_);
    if (max_request == 0) max_request = XMaxRequestSize(display_);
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

std::vector<Atom> X11Selection::intern(const std::vector<std::string>& names) {
    std::vector<Atom> atoms(names.size(), 0);
    if (names.empty() || lost_) return atoms;
    std::vector<char*> raw;
    for (const std::string& name : names) raw.push_back(const_cast<char*>(name.c_str()));
    XInternAtoms(display_, raw.data(), static_cast<int>(raw.size()), False, atoms.data());
    return atoms;
}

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

const SelectionOffer* X11Selection::offer(Atom target) const {
    for (const SelectionOffer& offer : offers_) {
        if (offer.target == target) return &offer;
    }
    return nullptr;
}

// ---- the event loop ---------------------------------------------------------

X11Selection::Woke X11Selection::pump(SteadyTime until, const Match& match, XEvent* matched,
                                      int fd) {
    for (;;) {
        // Xlib may have queued events while waiting for a reply, where poll
        // cannot see them; XPending also sends what is buffered.
        while (!lost_ && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (match && match(event)) {
                *matched = event;
                return Woke::Matched;
            }
            dispatch(event);
        }
        if (lost_ && fd < 0) return Woke::Lost;
        const SteadyTime now = steady_clock::now();
        expire_transfers(now);
        if (now >= until) return Woke::Deadline;

        pollfd fds[2] = {{lost_ ? -1 : ConnectionNumber(display_), POLLIN, 0}, {fd, POLLIN, 0}};
        const int ready = poll(fds, 2, poll_timeout(std::min(until, next_transfer_deadline())));
        if (ready < 0 && errno != EINTR) lost_ = true;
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
    pump(SteadyTime::max(), nullptr, nullptr, fd);
}

void X11Selection::dispatch(XEvent& event) {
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
    if (pump(steady_clock::now() + kOwnerWait, stamped, &event) != Woke::Matched)
        return fail("the X server did not answer");
    return event.xproperty.time;
}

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
    XData(raw).reset();
    if (type == 0) return refused("the answer vanished before it was read");
    if (after > limit) {
        if (remove) XDeleteProperty(display_, window, property);
        return fail(ConvertFailure{ConvertFailure::Kind::TooLarge, "the content is too large"});
    }
    raw = nullptr;
    if (XGetWindowProperty(display_, window, property, 0, static_cast<long>((after + 3) / 4),
                           remove ? True : False, AnyPropertyType, &type, &format, &count, &after,
                           &raw) != Success)
        return refused("the answer could not be read");
    const XData data(raw);
    if (type == 0) return refused("the answer vanished before it was read");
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
                const auto v = static_cast<std::uint32_t>(reinterpret_cast<const long*>(raw)[i]);
                out.bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
            }
            break;
        default:
            return refused("the answer has no valid format");
    }
    return out;
}

Converted X11Selection::convert(Atom target, std::size_t limit, SteadyTime until) {
    if (lost_) return no_answer("the X connection is lost");
    XDeleteProperty(display_, window_, atoms_.transfer);
    XConvertSelection(display_, atoms_.clipboard, target, atoms_.transfer, window_, CurrentTime);
    XEvent event;
    const auto answered = [&](const XEvent& e) {
        return e.type == SelectionNotify && e.xselection.requestor == window_ &&
               e.xselection.selection == atoms_.clipboard && e.xselection.target == target;
    };
    if (pump(std::min(until, steady_clock::now() + kOwnerWait), answered, &event) != Woke::Matched)
        return no_answer("the clipboard's owner did not answer");
    const Atom property = event.xselection.property;
    if (property == 0) return refused("the clipboard's owner refused the format");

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
        const auto written = [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == window_ &&
                   e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
        };
        if (pump(std::min(until, steady_clock::now() + kOwnerWait), written, &event) !=
            Woke::Matched)
            return no_answer("the clipboard's owner stopped in the middle of a transfer");
        Converted piece = take_property(window_, property, limit - whole.bytes.size(), true);
        if (!piece.ok()) {
            // A piece deleted under us: the next notice or the deadline decides.
            if (piece.error().kind == ConvertFailure::Kind::Refused) continue;
            return piece;
        }
        if (piece->bytes.empty()) break;
        if (whole.format == 0) {
            whole.type = piece->type;
            whole.format = piece->format;
        } else if (piece->format != whole.format) {
            return refused("the clipboard's owner changed the format in the middle of a transfer");
        }
        whole.bytes += piece->bytes;
    }
    if (whole.format == 0) whole.format = 8;
    return whole;
}

// ---- owning -----------------------------------------------------------------

Result<void> X11Selection::own(std::vector<SelectionOffer> offers) {
    // ICCCM: ownership with a real server time, never CurrentTime.
    auto time = server_time();
    if (!time.ok()) return fail(time.error().message);
    XSetSelectionOwner(display_, atoms_.clipboard, window_, *time);
    holding_ = true;
    held_since_ = *time;
    offers_ = std::move(offers);
    const Window owner = XGetSelectionOwner(display_, atoms_.clipboard);
    if (owner != window_) {
        drop_content();
        owner_ = owner;
        drain();
        return fail("the X server did not give us the clipboard");
    }
    owner_ = window_;
    // Our own change is queued by now; seen here, the change counter has moved
    // before the caller goes on.
    drain();
    return {};
}

Result<void> X11Selection::disown() {
    auto time = server_time();
    if (!time.ok()) return fail(time.error().message);
    XSetSelectionOwner(display_, atoms_.clipboard, 0, *time);
    drop_content();
    owner_ = XGetSelectionOwner(display_, atoms_.clipboard);
    drain();
    if (owner_ != 0) return fail("another program took the clipboard meanwhile");
    return {};
}

void X11Selection::drop_content() {
    holding_ = false;
    offers_.clear();
}

bool X11Selection::store(SteadyTime until) {
    if (lost_ || !holding_) return false;
    if (XGetSelectionOwner(display_, atoms_.clipboard_manager) == 0) return false;
    // The targets worth keeping, as GTK names them for the manager.
    std::vector<long> targets;
    for (const SelectionOffer& offer : offers_) targets.push_back(static_cast<long>(offer.target));
    XChangeProperty(display_, window_, atoms_.save_list, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(targets.data()),
                    static_cast<int>(targets.size()));
    XConvertSelection(display_, atoms_.clipboard_manager, atoms_.save_targets, atoms_.save_list,
                      window_, CurrentTime);
    XEvent event;
    const auto answered = [&](const XEvent& e) {
        return e.type == SelectionNotify && e.xselection.requestor == window_ &&
               e.xselection.selection == atoms_.clipboard_manager;
    };
    return pump(until, answered, &event) == Woke::Matched && event.xselection.property != 0;
}

// ---- serving ----------------------------------------------------------------

void X11Selection::answer(const XSelectionRequestEvent& request) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display_;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = 0;
    // Clients from before ICCCM name no property and mean the target's.
    const Atom property = request.property != 0 ? request.property : request.target;
    if (request.selection == atoms_.clipboard && holding_) {
        bool done = false;
        if (request.target == atoms_.multiple)
            done = request.property != 0 && put_multiple(request.requestor, property);
        else
            done = put(request.requestor, property, request.target);
        if (done) reply.xselection.property = property;
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
}

bool X11Selection::put(Window requestor, Atom property, Atom target) {
    if (target == atoms_.targets) {
        std::vector<long> list = {static_cast<long>(atoms_.targets),
                                  static_cast<long>(atoms_.timestamp),
                                  static_cast<long>(atoms_.multiple)};
        for (const SelectionOffer& offer : offers_) list.push_back(static_cast<long>(offer.target));
        XChangeProperty(display_, requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()),
                        static_cast<int>(list.size()));
        return true;
    }
    if (target == atoms_.timestamp) {
        const long time = static_cast<long>(held_since_);
        XChangeProperty(display_, requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&time), 1);
        return true;
    }
    const SelectionOffer* found = offer(target);
    if (found == nullptr) return false;
    send(requestor, property, found->type, found->data);
    return true;
}

// The requestor lists (target, property) pairs; each one we cannot convert
// gets None for its target.
bool X11Selection::put_multiple(Window requestor, Atom property) {
    Converted pairs = take_property(requestor, property, 64 * 1024, false);
    if (!pairs.ok() || pairs->format != 32 || pairs->bytes.size() % 8 != 0) return false;
    std::vector<long> list(pairs->bytes.size() / 4);
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::uint32_t v = 0;
        std::memcpy(&v, pairs->bytes.data() + i * 4, 4);
        list[i] = static_cast<long>(v);
    }
    for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
        const auto target = static_cast<Atom>(list[i]);
        const auto into = static_cast<Atom>(list[i + 1]);
        if (into == 0 || target == atoms_.multiple || !put(requestor, into, target)) list[i] = 0;
    }
    XChangeProperty(display_, requestor, property, atoms_.atom_pair, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(list.data()),
                    static_cast<int>(list.size()));
    return true;
}

void X11Selection::send(Window requestor, Atom property, Atom type,
                        std::shared_ptr<const std::string> data) {
    if (data->size() <= chunk_) {
        XChangeProperty(display_, requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data->data()),
                        static_cast<int>(data->size()));
        return;
    }
    // Too large for one request: INCR, a piece each time the requestor
    // deletes the last. Its deletions reach us once we watch its window.
    for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
        if (it->requestor == requestor && it->property == property) {
            transfers_.erase(it);
            break;
        }
    }
    XSelectInput(display_, requestor, PropertyChangeMask);
    const long size = static_cast<long>(data->size());
    XChangeProperty(display_, requestor, property, atoms_.incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    transfers_.push_back(Transfer{requestor, property, type, std::move(data), 0,
                                  steady_clock::now() + kRequestorWait});
}

void X11Selection::continue_transfer(Window requestor, Atom property) {
    const auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
        return t.requestor == requestor && t.property == property;
    });
    if (it == transfers_.end()) return;
    const std::size_t n = std::min(chunk_, it->data->size() - it->offset);
    XChangeProperty(display_, requestor, property, it->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(it->data->data() + it->offset),
                    static_cast<int>(n));
    if (n == 0) {
        end_transfer(it);
        return;
    }
    it->offset += n;
    it->deadline = steady_clock::now() + kRequestorWait;
}

void X11Selection::end_transfer(std::vector<Transfer>::iterator transfer) {
    const Window requestor = transfer->requestor;
    transfers_.erase(transfer);
    const bool still_watched =
        std::any_of(transfers_.begin(), transfers_.end(),
                    [&](const Transfer& t) { return t.requestor == requestor; });
    if (!still_watched && !lost_) XSelectInput(display_, requestor, NoEventMask);
}

void X11Selection::expire_transfers(SteadyTime now) {
    for (auto it = transfers_.begin(); it != transfers_.end();) {
        if (it->deadline > now) {
            ++it;
            continue;
        }
        // end_transfer erases; start over from what is left.
        end_transfer(it);
        it = transfers_.begin();
    }
}

SteadyTime X11Selection::next_transfer_deadline() const {
    SteadyTime next = SteadyTime::max();
    for (const Transfer& t : transfers_) next = std::min(next, t.deadline);
    return next;
}

}  // namespace pelkora
