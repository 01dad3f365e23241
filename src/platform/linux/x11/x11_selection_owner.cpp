/*
 * Publishes content to other X clients and feeds it to them on request. own() stores the offers
 * and the ownership time that later requests are answered from; disown() drops the offers.
 * answer() passes a request to put(), or to put_multiple(), which calls put() for the usable
 * pairs, and send() writes the data whole or queues a Transfer. continue_transfer() then advances
 * that entry piece by piece until end_transfer() or expire_transfers() removes it. Transfers share
 * ownership of their data, so they outlast a change of offers.
 */
#include <X11/Xatom.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/linux/x11/x11_selection.hpp"

// Our side of the CLIPBOARD selection while we own it: taking and leaving
// it, answering other clients' requests from what we hold, in pieces (INCR)
// where the content is too large for one request, and the hand-over to a
// clipboard manager.

namespace pelkora {

namespace {

using std::chrono::steady_clock;

// How long a requestor may take to ask for the next piece of a transfer.
constexpr auto kRequestorWait = std::chrono::seconds(5);

}  // namespace

// ---- owning -----------------------------------------------------------------

Result<void> X11Selection::own(std::vector<SelectionOffer> offers) {
    // ICCCM: ownership with a real server time, never CurrentTime.
    auto time = server_time();
    if (!time.ok()) return fail(time.error().message);
    XSetSelectionOwner(display_, atoms_.clipboard, window_, *time);
    holding_ = true;
    held_since_ = *time;
    offers_ = std::move(offers);
    // XSetSelectionOwner brings no reply, and the server ignores it when the time is older than
    // the last owner change, so only asking back shows whether we won.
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

// Running transfers are left alone: each holds its own reference to the data and can still finish.
// held_since_ keeps its old value, which answer() does not reach while holding_ is false.
void X11Selection::drop_content() {
    holding_ = false;
    offers_.clear();
}

bool X11Selection::store(SteadyTime until) {
    if (lost_ || !holding_) return false;
    if (XGetSelectionOwner(display_, atoms_.clipboard_manager) == 0) return false;
    // The targets worth keeping, as GTK names them for the manager.
    std::vector<long> targets;
    // Xlib takes format 32 items as an array of C long, even where long has 64 bits, hence the
    // long vectors here and below.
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
    // A reply alone is not success: property None means that the manager refused. A deadline or
    // lost connection also gives false.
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
    // Refusal is the default: unless a conversion below succeeds, the requestor gets None as the
    // property.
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
    // Sent last, so the data or the INCR marker is already in place when the requestor hears of
    // it.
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
    // Each atom takes 4 bytes in the string and a pair 8, so 16 bytes make a list of 4 longs
    // holding 2 pairs. They are widened because XChangeProperty reads longs.
    std::vector<long> list(pairs->bytes.size() / 4);
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::uint32_t v = 0;
        std::memcpy(&v, pairs->bytes.data() + i * 4, 4);
        list[i] = static_cast<long>(v);
    }
    for (std::size_t i = 0; i + 1 < list.size(); i += 2) {
        const auto target = static_cast<Atom>(list[i]);
        const auto into = static_cast<Atom>(list[i + 1]);
        // With pairs (A, p) and (B, q) where B is not offered, the list goes back as A, p, 0, q. A
        // nested MULTIPLE is refused the same way, without reaching put().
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
    // Selected before the INCR marker is written, or a quick deletion of it could go unseen and
    // the transfer would stall until its deadline.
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
    // With a chunk_ of 100 and 250 bytes of data, successive calls write 100, 100, 50 and then 0
    // bytes.
    const std::size_t n = std::min(chunk_, it->data->size() - it->offset);
    XChangeProperty(display_, requestor, property, it->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(it->data->data() + it->offset),
                    static_cast<int>(n));
    // The empty piece tells the requestor that the data is complete, so the entry must last one
    // call beyond the final bytes.
    if (n == 0) {
        end_transfer(it);
        return;
    }
    it->offset += n;
    // Each piece renews the wait, so the limit is on the requestor's silence and not on the whole
    // transfer.
    it->deadline = steady_clock::now() + kRequestorWait;
}

void X11Selection::end_transfer(std::vector<Transfer>::iterator transfer) {
    const Window requestor = transfer->requestor;
    transfers_.erase(transfer);
    // One window can have several transfers on different properties; ending the watch with the
    // first would stall the others.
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

// Gives SteadyTime::max() when nothing is running, so a minimum with another deadline leaves that
// one as it is.
SteadyTime X11Selection::next_transfer_deadline() const {
    SteadyTime next = SteadyTime::max();
    for (const Transfer& t : transfers_) next = std::min(next, t.deadline);
    return next;
}

}  // namespace pelkora
