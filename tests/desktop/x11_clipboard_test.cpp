// The X11 clipboard against other real X clients on the virtual desktop
// (scripts/lib/x-session): a small owner and clipboard manager written here
// with Xlib on connections of their own, and xclip.

// GoogleTest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/command_output.hpp"
#include "desktop/x_probe.hpp"
#include "platform/linux/x11/x11_clipboard.hpp"

namespace pelkora {
namespace {

using test::output_of;

using namespace std::chrono_literals;
using std::chrono::steady_clock;
using test::eventually;

// One target another client serves. Data of format 16 or 32 is sent as that
// many zero items, which is all a hostile owner needs.
struct Served {
    // The atom name as text. put() interns it on every request, so entries can be listed before
    // any connection exists.
    std::string target;
    std::string data;
    // Bits per item, as XChangeProperty takes it. With 16 or 32, `data` is ignored and put() sends
    // four zero items, that is 8 or 16 bytes on the wire.
    int format = 8;
};

// How CLIPBOARD requests are met. Except under Silent, TARGETS gets a truthful list whatever the
// manner, because put() answers it before looking at the manner. A reader therefore sees a normal
// offer and runs into trouble on the data itself.
enum class Manner {
    Answer,
    Silent,           // never answers a request
    EndlessIncr,      // announces a huge INCR transfer and never sends a piece
    MissingProperty,  // says it answered but the property is not there
};

// Another X client with a thread of its own: owns CLIPBOARD and serves it
// as told, or acts as a clipboard manager that keeps copies on SAVE_TARGETS.
class OtherClient {
public:
    // Decides which selection run() takes at the start. A manager takes CLIPBOARD_MANAGER and
    // becomes owner of CLIPBOARD later, in save_from().
    enum class Role { Owner, Manager };

    // Returns after the thread has taken its selection, so a test can rely on the change of owner
    // having reached the server. Xlib calls on display_ happen here before the thread starts, on
    // the thread while it runs, and in the destructor after the join, so the two threads do not
    // use the connection at once.
    OtherClient(std::vector<Served> served, Manner manner = Manner::Answer,
                std::vector<Atom> extra_targets = {}, Role role = Role::Owner)
        : served_(std::move(served)),
          manner_(manner),
          extra_targets_(std::move(extra_targets)),
          role_(role) {
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        clipboard_ = atom("CLIPBOARD");
        targets_ = atom("TARGETS");
        // The pipe has to exist before the thread starts, since run() polls its read end. If it
        // cannot be made, thread_ stays unjoinable and ok() reports false.
        if (pipe(stop_) != 0) return;
        // The thread holds a reference to this local, which is why the constructor waits for the
        // signal before it returns.
        std::promise<void> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, &ready] { run(ready); });
        started.wait();
    }
    // The order matters: the byte wakes run() from its poll, the join waits until the thread has
    // finished with the connection, and then the connection and the pipe are closed.
    ~OtherClient() {
        if (thread_.joinable()) {
            const char byte = 0;
            [[maybe_unused]] auto n = write(stop_[1], &byte, 1);
            thread_.join();
        }
        // Closing the connection destroys window_, and the server then drops any selection that
        // window owned. Tests use this to make an owner vanish.
        if (display_ != nullptr) XCloseDisplay(display_);
        close(stop_[0]);
        close(stop_[1]);
    }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    bool ok() const { return display_ != nullptr && thread_.joinable(); }
    // When the server had handled our taking of the selection.
    steady_clock::time_point took_at() const { return took_at_; }
    // Atomic because the test thread reads it while the client's own thread sets it in
    // save_from().
    bool saved() const { return saved_.load(); }

private:
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    void run(std::promise<void>& ready) {
        XSetSelectionOwner(display_,
                           role_ == Role::Manager ? atom("CLIPBOARD_MANAGER") : clipboard_, window_,
                           CurrentTime);
        // The round trip makes the server process the ownership request before the constructor is
        // released. Without it the request could still sit in Xlib's output buffer.
        XSync(display_, False);
        took_at_ = steady_clock::now();
        ready.set_value();
        for (;;) {
            // Drain Xlib's queue before polling. Calls that wait for a server reply, such as XSync
            // or XInternAtom, can read events into that queue, and the socket then has nothing
            // left to wake poll() with.
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == SelectionRequest) handle(event.xselectionrequest);
            }
            pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_[0], POLLIN, 0}};
            // No timeout is needed: either data from the server or the destructor's byte ends the
            // wait.
            poll(fds, 2, -1);
            if (fds[1].revents != 0) return;
        }
    }

    void handle(const XSelectionRequestEvent& request) {
        // This request comes on the manager's selection, so it is dealt with before the CLIPBOARD
        // check below would drop it. The reply goes out after save_from() returns, so a client
        // that waits for it does not exit while its content is still being copied.
        if (request.selection == atom("CLIPBOARD_MANAGER") &&
            request.target == atom("SAVE_TARGETS")) {
            save_from(request.requestor);
            reply(request, request.property);
            return;
        }
        // Silent sends not even a refusal, so the requestor has nothing but its own time limit to
        // end the wait.
        if (request.selection != clipboard_ || manner_ == Manner::Silent) return;
        // Under the selection protocol, a request without a property comes from an old-style
        // client, and the target atom then serves as the property name.
        const Atom property = request.property != 0 ? request.property : request.target;
        // A property of 0 in the notify means the conversion was refused.
        reply(request, put(request.requestor, property, request.target) ? property : 0);
    }

    // Stores the answer on the requestor's window and returns whether the target is served. It
    // returns true for MissingProperty as well, so that reply() claims a success the requestor
    // cannot find.
    bool put(Window requestor, Atom property, Atom target) {
        if (target == targets_) {
            // Xlib takes format 32 items as an array of long, even where long has 64 bits, hence
            // the element type here and in the other format 32 calls.
            std::vector<long> list = {static_cast<long>(targets_)};
            for (const Served& s : served_)
                list.push_back(static_cast<long>(atom(s.target.c_str())));
            // These go in as raw numbers instead of names, so the list can hold an atom the server
            // has no name for.
            for (Atom extra : extra_targets_) list.push_back(static_cast<long>(extra));
            XChangeProperty(display_, requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(list.data()),
                            static_cast<int>(list.size()));
            return true;
        }
        for (const Served& s : served_) {
            if (atom(s.target.c_str()) != target) continue;
            if (manner_ == Manner::MissingProperty) {
                // Deleting it makes sure that nothing left under this name by an earlier transfer
                // is read as the answer.
                XDeleteProperty(display_, requestor, property);
            } else if (manner_ == Manner::EndlessIncr) {
                // An INCR property carries a lower bound of the size, here 2147483647 bytes. The
                // requestor then deletes the property to ask for the first piece, but run()
                // handles nothing except SelectionRequest, so no piece follows.
                long size = 0x7fffffff;
                XChangeProperty(display_, requestor, property, atom("INCR"), 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(&size), 1);
            } else if (s.format == 8) {
                XChangeProperty(display_, requestor, property, target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(s.data.data()),
                                static_cast<int>(s.data.size()));
            } else {
                std::array<long, 4> items{};  // Xlib takes 16-bit items from shorts, so ample
                XChangeProperty(display_, requestor, property, target, s.format, PropModeReplace,
                                reinterpret_cast<unsigned char*>(items.data()), 4);
            }
            return true;
        }
        return false;
    }

    // Sends the SelectionNotify that ends a request. Selection, target and time are copied from
    // the request so that the requestor can match the answer to what it asked.
    void reply(const XSelectionRequestEvent& request, Atom property) {
        XEvent event{};
        event.xselection.type = SelectionNotify;
        event.xselection.requestor = request.requestor;
        event.xselection.selection = request.selection;
        event.xselection.target = request.target;
        event.xselection.property = property;
        event.xselection.time = request.time;
        // With an empty event mask the server delivers the event to the client that created the
        // requestor window.
        XSendEvent(display_, request.requestor, False, NoEventMask, &event);
        XFlush(display_);
    }

    // As clipboard managers do: every target in one MULTIPLE request, then
    // the clipboard is ours with the copies.
    void save_from(Window) {
        // TARGETS, TIMESTAMP and MULTIPLE are left out because they are part of the protocol and
        // not content worth keeping.
        std::vector<Atom> targets;
        if (auto listed = fetch(targets_, 0)) {
            // The bytes are an array of long, as property_bytes() returns format 32 data. With an
            // 8-byte long, three atoms make 24 bytes and i takes the values 0, 8 and 16.
            for (std::size_t i = 0; i + sizeof(long) <= listed->size(); i += sizeof(long)) {
                const Atom t = *reinterpret_cast<const long*>(listed->data() + i);
                if (t != targets_ && t != atom("TIMESTAMP") && t != atom("MULTIPLE"))
                    targets.push_back(t);
            }
        }
        // Targets and destination properties alternate: two targets give {t0, KEPT_0, t1, KEPT_1}.
        // Each target needs a property of its own, or one conversion would overwrite another.
        std::vector<long> pairs;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            pairs.push_back(static_cast<long>(targets[i]));
            pairs.push_back(static_cast<long>(atom(("KEPT_" + std::to_string(i)).c_str())));
        }
        const Atom pair_property = atom("KEPT_PAIRS");
        // MULTIPLE takes its argument from the property named in the request, so the pairs must be
        // on our window before fetch() asks.
        XChangeProperty(display_, window_, pair_property, atom("ATOM_PAIR"), 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(pairs.data()),
                        static_cast<int>(pairs.size()));
        auto answered = fetch(atom("MULTIPLE"), pair_property);
        // A refusal or timeout leaves served_, the clipboard's owner and saved_ as they were.
        if (!answered) return;
        std::vector<Served> kept;
        for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
            const long target = reinterpret_cast<const long*>(answered->data())[i];
            // The owner puts 0 in place of a target it could not convert, so that pair has no data
            // to collect.
            if (target == 0) continue;
            auto data = property_bytes(static_cast<Atom>(pairs[i + 1]));
            char* name = XGetAtomName(display_, static_cast<Atom>(target));
            if (data && name) kept.push_back({name, *data});
            if (name) XFree(name);
        }
        // From here on put() answers from the copies. Requests are handled on this same thread, so
        // none is served from a half-changed list.
        served_ = kept;
        // This request and the notify that handle() sends afterwards travel in order on one
        // connection, so the server has changed the owner before the exiting client hears that
        // saving is done.
        XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
        saved_ = true;
    }

    // Converts CLIPBOARD to `target` (no INCR: the test keeps it small); the
    // answer's bytes as Xlib holds them.
    std::optional<std::string> fetch(Atom target, Atom property) {
        // TARGETS has no argument, so any property will do. MULTIPLE must name the one that holds
        // its pairs, and the owner's answer comes back in the same place.
        const Atom into = property != 0 ? property : atom("FETCHED");
        XConvertSelection(display_, clipboard_, target, into, window_, CurrentTime);
        const auto until = steady_clock::now() + 10s;
        for (;;) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == SelectionNotify && event.xselection.target == target) {
                    // A refusal gives nullopt, which stays distinct from an answer of zero bytes.
                    if (event.xselection.property == 0) return std::nullopt;
                    return property_bytes(event.xselection.property);
                }
            }
            if (steady_clock::now() >= until) return std::nullopt;
            pollfd fd = {ConnectionNumber(display_), POLLIN, 0};
            // The short wait brings the loop back to the deadline check even when the server sends
            // nothing.
            poll(&fd, 1, 100);
        }
    }

    std::optional<std::string> property_bytes(Atom property) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so this reads at most 4 MiB. The call also succeeds for
        // a property that does not exist and reports that with type 0, hence the second check.
        if (XGetWindowProperty(display_, window_, property, 0, 1 << 20, False, AnyPropertyType,
                               &type, &format, &count, &after, &data) != Success ||
            type == 0)
            return std::nullopt;
        // Xlib returns 16-bit items as short and 32-bit items as long, so the size in memory can
        // exceed the size on the wire: three format 32 items fill 24 bytes where long has 8.
        const std::size_t unit = format == 8 ? 1 : format == 16 ? sizeof(short) : sizeof(long);
        std::string bytes(reinterpret_cast<const char*>(data), count * unit);
        XFree(data);
        return bytes;
    }

    // Belongs to the client's thread once that is running; save_from() replaces it there.
    std::vector<Served> served_;
    Manner manner_;
    std::vector<Atom> extra_targets_;
    Role role_;
    Display* display_ = nullptr;
    Window window_ = 0;
    Atom clipboard_ = 0, targets_ = 0;
    int stop_[2] = {-1, -1};
    std::thread thread_;
    steady_clock::time_point took_at_;
    std::atomic<bool> saved_{false};
};

// What another client reads from the clipboard with xclip.
std::string xclip_read(const std::string& target) {
    // The quotes keep the shell from splitting a target such as text/plain;charset=utf-8 at the
    // semicolon. The time limit keeps an owner that does not answer from hanging the test.
    return output_of("timeout 20 xclip -o -selection clipboard -t '" + target + "' 2>/dev/null");
}

// xclip takes the clipboard with a file's bytes, a moment after it returns.
void xclip_write(const std::string& target, const std::string& data) {
    // A writable array, because mkstemp puts the generated name in place of the X characters.
    char path[] = "/tmp/pelkora-clip-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // xclip opens the file.
    std::ofstream(path, std::ios::binary) << data;
    // A failed ASSERT here leaves this helper, not the test that called it.
    ASSERT_EQ(std::system(
                  ("xclip -i -selection clipboard -t '" + target + "' " + path + " >/dev/null 2>&1")
                      .c_str()),
              0);
    unlink(path);
}

// Bytes that are not text: a PNG signature followed by every byte value.
std::string binary_blob(std::size_t size) {
    std::string blob = "\x89PNG\r\n\x1a\n";
    blob.reserve(size);
    while (blob.size() < size) blob += static_cast<char>(blob.size() * 7 % 256);
    // The signature is 8 bytes long, so the first byte added is 8 * 7 = 56, then 63, 70 and so on
    // modulo 256. As 7 and 256 share no factor, any 256 bytes added in a row hold every value
    // once, zero included.
    return blob;
}

// The order matters: tests take the text from index 0 and the image from index 2, and compare
// whole snapshots with this list.
const ClipboardFormats kRichContent = {
    {"UTF8_STRING", "Sveiki, žeme ✓"},
    {"text/html", "<b>Sveiki</b>, <i>žeme</i>"},
    {"image/png", binary_blob(3000)},
    {"text/uri-list", "file:///tmp/a.txt\r\nfile:///tmp/b%20c.txt\r\n"},
};

class X11ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        // An empty DISPLAY counts as unset. After a skip TearDown still runs, which is why it
        // checks probe_ for null.
        if (display == nullptr || *display == '\0')
            GTEST_SKIP() << "needs an X display: run under scripts/lib/x-session";
        auto created = X11Clipboard::create();
        ASSERT_TRUE(created.ok()) << created.error().message;
        clipboard_ = std::move(created.value());
        // A separate connection, so that owner() reports the server's view and not what the
        // clipboard under test believes.
        probe_ = XOpenDisplay(nullptr);
        ASSERT_NE(probe_, nullptr);
    }
    void TearDown() override {
        clipboard_.reset();
        if (probe_ != nullptr) XCloseDisplay(probe_);
    }

    Window owner() { return XGetSelectionOwner(probe_, XInternAtom(probe_, "CLIPBOARD", False)); }

    // Another client takes the clipboard; returns once our clipboard saw it.
    // The client in `other`, if any, must own the clipboard: it is ended
    // first, so the change waited for is the new owner's.
    void other_takes(std::unique_ptr<OtherClient>& other, std::vector<Served> served,
                     Manner manner = Manner::Answer, std::vector<Atom> extra_targets = {}) {
        if (other) {
            // Read before the owner is ended. Read afterwards, the number could already include
            // that change, and the wait would last its full 20 seconds.
            const std::uint64_t seen = clipboard_->generation();
            other.reset();
            clipboard_->wait_change(seen, steady_clock::now() + 20s);
        }
        // Read again after the old owner has gone, so that its departure cannot be taken for the
        // new client's arrival.
        const std::uint64_t seen = clipboard_->generation();
        other = std::make_unique<OtherClient>(std::move(served), manner, std::move(extra_targets));
        EXPECT_TRUE(other->ok());
        clipboard_->wait_change(seen, steady_clock::now() + 20s);
        // The wait also ends at its deadline, so this check tells a real change from a timeout.
        EXPECT_NE(clipboard_->generation(), seen);
    }

    std::unique_ptr<X11Clipboard> clipboard_;
    Display* probe_ = nullptr;
};

TEST_F(X11ClipboardTest, ReadsTextInEachEncodingAndMakesBadTextValid) {
    struct Case {
        const char* what;
        std::vector<Served> served;
        std::string expected;
    };
    // In Latin-1 the bytes E9 and BD are é and ½. FF cannot occur in UTF-8 and is expected to
    // become U+FFFD, the bytes EF BF BD. That literal is split because a following b would be read
    // as part of the hex escape.
    const Case cases[] = {
        {"UTF-8",
         {{"UTF8_STRING", "Labas, pasauli ąčęėįšųūž ✓\n"}},
         "Labas, pasauli ąčęėįšųūž ✓\n"},
        {"MIME text only", {{"text/plain;charset=utf-8", "tik MIME"}}, "tik MIME"},
        {"Latin-1 STRING only", {{"STRING", "caf\xe9 \xbd"}}, "café ½"},
        {"UTF-8 preferred to STRING", {{"STRING", "x"}, {"UTF8_STRING", "ž"}}, "ž"},
        {"invalid UTF-8",
         {{"UTF8_STRING",
           "a\xff"
           "b"}},
         "a\xEF\xBF\xBD"
         "b"},
    };
    std::unique_ptr<OtherClient> other;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        other_takes(other, c.served);
        auto text = clipboard_->read_text();
        ASSERT_TRUE(text.ok()) << text.error().message;
        EXPECT_EQ(*text, c.expected);
        // These owners offer text alone, so asking for an image must give an error and not the
        // text's bytes.
        EXPECT_FALSE(clipboard_->read_image_png().ok());
    }
}

TEST_F(X11ClipboardTest, ReadsAnImageAndEveryFormatOfAnOwner) {
    std::vector<Served> served;
    for (const ClipboardFormat& f : kRichContent) served.push_back({f.type, f.data});
    // Besides: a format of 32-bit items, which a snapshot cannot keep, and an
    // atom the server never heard of.
    served.push_back({"application/x-counts", "", 32});
    std::unique_ptr<OtherClient> other;
    other_takes(other, served, Manner::Answer, {0x7ffffff0});
    auto image = clipboard_->read_image_png();
    ASSERT_TRUE(image.ok()) << image.error().message;
    EXPECT_EQ(*image, kRichContent[2].data);
    auto all = clipboard_->read_all();
    ASSERT_TRUE(all.ok()) << all.error().message;
    // The comparison covers order as well: the snapshot must keep the order of the owner's TARGETS
    // list while it drops the two odd entries.
    EXPECT_EQ(*all, kRichContent);
}

TEST_F(X11ClipboardTest, WritesFormatsThatAnotherClientReadsByteForByte) {
    ASSERT_TRUE(clipboard_->write_all(kRichContent).ok());
    EXPECT_NE(owner(), 0u);

    const std::string targets = xclip_read("TARGETS");
    for (const ClipboardFormat& f : kRichContent) {
        SCOPED_TRACE(f.type);
        // xclip prints one target per line. The newline in the search keeps a longer name that
        // starts the same way from counting as a match.
        EXPECT_NE(targets.find(f.type + "\n"), std::string::npos) << targets;
        EXPECT_EQ(xclip_read(f.type), f.data);
    }
    // Read back by ourselves, from what we hold.
    auto all = clipboard_->read_all();
    ASSERT_TRUE(all.ok()) << all.error().message;
    EXPECT_EQ(*all, kRichContent);
    auto text = clipboard_->read_text();
    ASSERT_TRUE(text.ok()) << text.error().message;
    EXPECT_EQ(*text, kRichContent[0].data);
}

TEST_F(X11ClipboardTest, WritesTextInEveryTextFormat) {
    ASSERT_TRUE(clipboard_->write_text("Grüße, ąžuolai\n").ok());
    EXPECT_EQ(xclip_read("UTF8_STRING"), "Grüße, ąžuolai\n");
    EXPECT_EQ(xclip_read("text/plain;charset=utf-8"), "Grüße, ąžuolai\n");
    // STRING is Latin-1: ü and ß become FC and DF, while ą and ž have no place there and each turn
    // into a question mark. The literal is split so that the e is not read as part of the hex
    // escape.
    EXPECT_EQ(xclip_read("STRING"),
              "Gr\xfc\xdf"
              "e, ??uolai\n");
    EXPECT_EQ(output_of("timeout 20 xclip -o -selection clipboard"), "Grüße, ąžuolai\n");
    auto text = clipboard_->read_text();
    ASSERT_TRUE(text.ok()) << text.error().message;
    EXPECT_EQ(*text, "Grüße, ąžuolai\n");

    const std::string png = binary_blob(500);
    ASSERT_TRUE(clipboard_->write_image_png(png).ok());
    EXPECT_EQ(xclip_read("image/png"), png);
    // Writing the image replaced the earlier text instead of adding to it.
    EXPECT_FALSE(clipboard_->read_text().ok());
}

TEST_F(X11ClipboardTest, EmptyLeavesNoOwner) {
    for (const bool ours : {true, false}) {
        SCOPED_TRACE(ours ? "our content" : "another client's");
        std::unique_ptr<OtherClient> other;
        if (ours) {
            ASSERT_TRUE(clipboard_->write_text("gone soon").ok());
        } else {
            other_takes(other, {{"UTF8_STRING", "gone soon"}});
        }
        ASSERT_TRUE(clipboard_->empty().ok());
        EXPECT_EQ(owner(), 0u);
        // The two reads differ on an empty clipboard: read_text() gives an error, while read_all()
        // succeeds with an empty list.
        EXPECT_FALSE(clipboard_->read_text().ok());
        auto all = clipboard_->read_all();
        ASSERT_TRUE(all.ok()) << all.error().message;
        EXPECT_TRUE(all->empty());
    }
    // A snapshot of nothing puts nothing back.
    ASSERT_TRUE(clipboard_->write_text("x").ok());
    ASSERT_TRUE(clipboard_->write_all({}).ok());
    EXPECT_EQ(owner(), 0u);
}

TEST_F(X11ClipboardTest, GenerationFollowsEveryOwnerChange) {
    // Our own changes count before the call returns.
    std::uint64_t seen = clipboard_->generation();
    ASSERT_TRUE(clipboard_->write_text("ours").ok());
    EXPECT_NE(clipboard_->generation(), seen);
    seen = clipboard_->generation();
    ASSERT_TRUE(clipboard_->empty().ok());
    EXPECT_NE(clipboard_->generation(), seen);

    // Nothing happens: the wait lasts until its end.
    seen = clipboard_->generation();
    const auto start = steady_clock::now();
    clipboard_->wait_change(seen, start + 300ms);
    // Together with the unchanged generation below, this shows that the wait neither returns early
    // nor invents a change.
    EXPECT_GE(steady_clock::now() - start, 300ms);
    EXPECT_EQ(clipboard_->generation(), seen);

    // Another client takes it, then goes away: each wakes the waiter.
    std::unique_ptr<OtherClient> other;
    other_takes(other, {{"UTF8_STRING", "theirs"}});
    seen = clipboard_->generation();
    other.reset();
    clipboard_->wait_change(seen, steady_clock::now() + 20s);
    EXPECT_NE(clipboard_->generation(), seen);
    EXPECT_FALSE(clipboard_->read_text().ok());
}

TEST_F(X11ClipboardTest, MovesSeveralMegabytesBothWays) {
    // Each line carries its own offset, so a piece that is lost, repeated or out of order makes
    // the comparison fail.
    std::string big;
    while (big.size() < 5'000'000) big += "eilutė " + std::to_string(big.size()) + "\n";

    xclip_write("UTF8_STRING", big);
    // Until the background xclip has taken the clipboard, a read may fail or give something else,
    // so it is tried again until the whole text matches.
    ASSERT_TRUE(eventually(
        [&] {
            auto t = clipboard_->read_text();
            return t.ok() && *t == big;
        },
        30s));

    ASSERT_TRUE(clipboard_->write_text(big).ok());
    EXPECT_EQ(xclip_read("UTF8_STRING"), big);
    const std::string image = binary_blob(3'000'000);
    ASSERT_TRUE(clipboard_->write_all({{"image/png", image}}).ok());
    EXPECT_EQ(xclip_read("image/png"), image);
}

TEST_F(X11ClipboardTest, HostileOwnersFailCleanlyAndLeaveTheClipboardUsable) {
    struct Case {
        const char* what;
        Manner manner;
        int format;
        bool read_all_fails;  // otherwise it gives what it could take: nothing
    };
    // Silent fails read_all() at the TARGETS list. The endless INCR gives the list but stalls on
    // the data, which also fails the whole snapshot. A missing property or items of the wrong
    // width cost just that format, so the snapshot succeeds with nothing in it.
    const Case cases[] = {
        {"never answers", Manner::Silent, 8, true},
        {"INCR that never ends", Manner::EndlessIncr, 8, true},
        {"property missing", Manner::MissingProperty, 8, false},
        {"16-bit text", Manner::Answer, 16, false},
        {"32-bit text", Manner::Answer, 32, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::unique_ptr<OtherClient> hostile;
            // Text and image are served in the same bad way, so both single reads below meet the
            // fault instead of finding their target absent.
            other_takes(hostile, {{"UTF8_STRING", "x", c.format}, {"image/png", "y", c.format}},
                        c.manner);
            // Each read ends within its bound, however the owner behaves.
            const auto start = steady_clock::now();
            EXPECT_FALSE(clipboard_->read_text().ok());
            EXPECT_FALSE(clipboard_->read_image_png().ok());
            auto all = clipboard_->read_all();
            EXPECT_EQ(all.ok(), !c.read_all_fails);
            if (all.ok()) {
                EXPECT_TRUE(all->empty());
            }
            // The bound covers all three reads together, so time limits inside them add up against
            // it.
            EXPECT_LT(steady_clock::now() - start, 15s);
        }
        // The hostile client is gone by now. Taking and serving the clipboard again shows that no
        // unfinished transfer blocks later work.
        ASSERT_TRUE(clipboard_->write_text("still works").ok());
        EXPECT_EQ(xclip_read("UTF8_STRING"), "still works");
    }
}

TEST_F(X11ClipboardTest, StoreForExitLeavesTheContentWithTheClipboardManager) {
    // Without a manager it does nothing and does not wait.
    ASSERT_TRUE(clipboard_->write_all(kRichContent).ok());
    const auto start = steady_clock::now();
    clipboard_->store_for_exit(10s);
    // Half the time allowed is enough to tell an immediate return from one that waited for a
    // manager.
    EXPECT_LT(steady_clock::now() - start, 5s);

    OtherClient manager({}, Manner::Answer, {}, OtherClient::Role::Manager);
    ASSERT_TRUE(manager.ok());
    clipboard_->store_for_exit(10s);
    // Checked with no further waiting, so store_for_exit() must not return before the manager has
    // taken its copies.
    EXPECT_TRUE(manager.saved());
    // With our clipboard destroyed, the content read below can come from nobody but the manager.
    clipboard_.reset();

    ASSERT_NE(owner(), 0u);
    for (const ClipboardFormat& f : kRichContent) {
        SCOPED_TRACE(f.type);
        EXPECT_EQ(xclip_read(f.type), f.data);
    }
}

}  // namespace
}  // namespace pelkora
