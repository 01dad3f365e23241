#pragma once
// The CLIPBOARD selection as one X connection of its own sees it: asking the
// owner for a target, owning it with content held here, and serving other
// clients from that content. Not thread-safe: one thread makes every call.

#include <X11/Xlib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace pelkora {

using SteadyTime = std::chrono::steady_clock::time_point;

// The owner's answer for one target. Items of format 16 and 32 are kept as
// 16- and 32-bit values in host order.
struct SelectionData {
    Atom type = 0;
    int format = 0;
    std::string bytes;
};

struct ConvertFailure {
    enum class Kind {
        Refused,   // the owner has no such target, or its answer was unusable
        NoAnswer,  // it did not answer in time (or the connection is gone)
        TooLarge,
    };
    Kind kind;
    std::string message;
};
using Converted = Result<SelectionData, ConvertFailure>;

// One target offered while we own the clipboard.
struct SelectionOffer {
    Atom target = 0;
    std::string name;  // the target's atom name
    Atom type = 0;     // the type its answer carries
    std::shared_ptr<const std::string> data;
};

class X11Selection {
public:
    // The atoms every caller needs, interned once.
    struct Atoms {
        Atom clipboard, targets, multiple, timestamp, incr, atom_pair, utf8_string, text_plain_utf8,
            text_plain, text, image_png, clipboard_manager, save_targets, transfer, stamp,
            save_list;
    };

    // Opens $DISPLAY. `on_change` runs, on the thread making the calls,
    // whenever the clipboard's owner changes (ours included).
    static Result<std::unique_ptr<X11Selection>> open(std::function<void()> on_change);
    ~X11Selection();

    X11Selection(const X11Selection&) = delete;
    X11Selection& operator=(const X11Selection&) = delete;

    const Atoms& atoms() const { return atoms_; }
    std::vector<Atom> intern(const std::vector<std::string>& names);
    // Names of the atoms; empty where the atom is not one the server knows.
    std::vector<std::string> names(const std::vector<Atom>& atoms);

    // From the owner changes seen so far, without asking the server.
    bool has_owner() const { return owner_ != 0; }
    // We own the clipboard and hold its content.
    bool holding() const { return holding_; }
    const SelectionOffer* offer(Atom target) const;
    const std::vector<SelectionOffer>& offers() const { return offers_; }

    // Asks the owner of CLIPBOARD for `target`. Each wait for the owner is
    // bounded, and so is the whole transfer, by `until`.
    Converted convert(Atom target, std::size_t limit, SteadyTime until);

    // Takes the clipboard with exactly these offers (TARGETS, TIMESTAMP and
    // MULTIPLE are answered besides).
    Result<void> own(std::vector<SelectionOffer> offers);
    // Leaves the clipboard without an owner.
    Result<void> disown();
    // Asks the clipboard manager, if one runs, to copy what we own, and serves
    // it meanwhile. True once it said it did.
    bool store(SteadyTime until);

    // Serves other clients until `fd` is readable.
    void serve_until_readable(int fd);

private:
    struct Transfer {
        Window requestor;
        Atom property;
        Atom type;
        std::shared_ptr<const std::string> data;
        std::size_t offset;
        SteadyTime deadline;
    };
    enum class Woke { Matched, Fd, Deadline, Lost };
    using Match = std::function<bool(const XEvent&)>;

    X11Selection(Display* display, int fixes_event_base, std::function<void()> on_change);

    Woke pump(SteadyTime until, const Match& match, XEvent* matched, int fd = -1);
    void drain();
    void dispatch(XEvent& event);

    Result<Time> server_time();
    Converted take_property(Window window, Atom property, std::size_t limit, bool remove);
    Converted take_incremental(Atom property, std::size_t limit, SteadyTime until);

    void answer(const XSelectionRequestEvent& request);
    bool put(Window requestor, Atom property, Atom target);
    bool put_multiple(Window requestor, Atom property);
    void send(Window requestor, Atom property, Atom type, std::shared_ptr<const std::string> data);
    void continue_transfer(Window requestor, Atom property);
    void end_transfer(std::vector<Transfer>::iterator transfer);
    void expire_transfers(SteadyTime now);
    SteadyTime next_transfer_deadline() const;
    void drop_content();

    Display* display_;
    int fixes_event_base_;
    std::function<void()> on_change_;
    Window window_ = 0;
    Atoms atoms_{};
    std::size_t chunk_ = 0;  // the largest piece written in one request
    bool lost_ = false;      // the connection broke; Xlib must not be called again

    Window owner_ = 0;
    bool holding_ = false;
    Time held_since_ = 0;
    std::vector<SelectionOffer> offers_;
    std::vector<Transfer> transfers_;
};

}  // namespace pelkora
