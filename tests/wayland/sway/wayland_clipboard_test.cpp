// The Wayland clipboard against real programs in a headless sway session
// (scripts/lib/sway-session): wl-copy and wl-paste, mousepad, and a small
// owner written here on a data-control connection of its own.

#include "platform/linux/wayland/wayland_clipboard.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture.hpp"
#include "desktop/command_output.hpp"
#include "fakes/fake_input.hpp"
#include "platform/linux/wayland/wl_connection.hpp"
#include "util/monotonic_clock.hpp"
#include "wayland/data-control-client.h"

// What WaylandClipboard writes is read back with wl-paste, and what wl-copy or FakeOwner puts on
// the clipboard is read back through WaylandClipboard. Other processes' selections arrive at their
// own pace, so a test either goes through copied_by_another(), which waits for the clipboard's
// generation to move, or polls with eventually(). The tests share the session's one clipboard and
// one primary selection: TearDown empties the first, and tests that set the second clear it at
// their end. The last two tests run capture_selection() on a real clipboard with a fake keyboard.
extern char** environ;

namespace pelkora {
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;
using test::output_of;

// Polls every 50 ms and stops at the first success, so a generous deadline costs time only when
// something has gone wrong.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds deadline = 30s) {
    const auto end = steady_clock::now() + deadline;
    while (steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(50ms);
    }
    // One last look after the deadline: the condition may have come true during the final sleep,
    // and a zero deadline still gets one check.
    return done();
}

// The bytes in a file of their own, for the shell to redirect.
class DataFile {
public:
    explicit DataFile(const std::string& bytes) {
        // A writable array, since mkstemp replaces the X's in place with the name it chose.
        char name[] = "/tmp/pelkora-wl-clip.XXXXXX";
        const int fd = mkstemp(name);
        path_ = name;
        // The temporary stream is destroyed at the end of this statement, which flushes the bytes
        // before a shell command opens the path.
        std::ofstream(path_, std::ios::binary) << bytes;
        close(fd);
    }
    ~DataFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Another program's copy: wl-copy stays behind to serve it until the
// selection is taken from it.
void wl_copy(const std::string& bytes, const std::string& options) {
    // The file goes when this function returns. By then the shell has opened it for wl-copy, and
    // on Linux an open file stays readable after its name is removed.
    const DataFile file(bytes);
    // A failed ASSERT leaves this helper alone, not the test that called it, which then goes on
    // and fails at its own checks.
    ASSERT_EQ(
        std::system(("wl-copy " + options + " < " + file.path() + " >/dev/null 2>&1").c_str()), 0);
}

// The options go to the shell as they are, so a type with a semicolon needs quotes from the
// caller: unquoted, text/plain;charset=utf-8 would end the command after text/plain.
std::string wl_paste(const std::string& options) {
    return output_of("wl-paste --no-newline " + options + " 2>/dev/null");
}

std::vector<std::string> wl_paste_types() {
    std::vector<std::string> types;
    const std::string listed = output_of("wl-paste --list-types 2>/dev/null");
    // Splits at line feeds without making an empty last entry. For "image/png\n" the line feed is
    // at 9, so `at` becomes 10, the size, and the loop ends; a last line with no line feed is
    // taken whole.
    for (std::size_t at = 0; at < listed.size();) {
        const std::size_t end = listed.find('\n', at);
        types.push_back(listed.substr(at, end - at));
        at = end == std::string::npos ? listed.size() : end + 1;
    }
    return types;
}

// The eight bytes of the PNG signature and then a pattern, not a decodable image. 7919 % 256 is
// 239, an odd number, so the pattern runs 0, 239, 222 and so on through all 256 byte values before
// it repeats. Zero bytes and line feeds are thus among the data, which catches code that treats it
// as text. A size under eight still gives the whole signature.
std::string binary_bytes(std::size_t size) {
    std::string bytes = "\x89PNG\r\n\x1a\n";
    for (std::size_t i = 0; bytes.size() < size; ++i) bytes += static_cast<char>((i * 7919) % 256);
    return bytes;
}

// Another data-control client owning the clipboard, which answers each
// request as told, on a connection and thread of its own.
class FakeOwner {
public:
    enum class Manner {
        Answer,
        Stall,    // keeps the pipe open and never writes
        Endless,  // writes without end
    };

    // The selection is set by the time the constructor returns with ok() true. If there is no
    // connection, or take() fails, ok() stays false, so tests check it after the copy.
    FakeOwner(ClipboardFormats offered, Manner manner)
        : offered_(std::move(offered)), manner_(manner) {
        auto connection = WaylandConnection::connect();
        if (!connection.ok()) return;
        connection_ = std::move(connection.value());
        ok_ = connection_->run([this] { return take(); });
    }
    ~FakeOwner() {
        if (!connection_) return;
        // The Wayland objects are destroyed through run(), as they were made, so that this doesn't
        // race with the connection's own event handling. The flush is needed because destroy
        // requests merely sit in the client's buffer until sent.
        connection_->run([this] {
            if (source_ != nullptr) zwlr_data_control_source_v1_destroy(source_);
            if (device_ != nullptr) zwlr_data_control_device_v1_destroy(device_);
            wl_display_flush(connection_->display());
        });
        // The connection goes before the joins: while it lives, another send event could still add
        // to writers_ or held_ as they are being walked.
        connection_.reset();
        // An endless writer ends when its write fails, which takes the reader closing its end of
        // the pipe. The join therefore waits for readers to let go.
        for (std::thread& writer : writers_) writer.join();
        for (int fd : held_) close(fd);
    }
    bool ok() const { return ok_; }

private:
    // Finds the manager and the seat, then claims the clipboard. The listeners are static because
    // libwayland keeps the pointers it is given and calls through them after this function has
    // returned.
    bool take() {
        static const wl_registry_listener registry_listener = {
            .global =
                [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                   std::uint32_t) {
                    auto* me = static_cast<FakeOwner*>(data);
                    // Globals are told apart by interface name and bound at version 1. Of several
                    // seats the first one is kept.
                    if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
                        me->manager_ = static_cast<zwlr_data_control_manager_v1*>(wl_registry_bind(
                            registry, name, &zwlr_data_control_manager_v1_interface, 1));
                    else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !me->seat_)
                        me->seat_ = static_cast<wl_seat*>(
                            wl_registry_bind(registry, name, &wl_seat_interface, 1));
                },
            .global_remove = [](void*, wl_registry*, std::uint32_t) {},
        };
        static const zwlr_data_control_source_v1_listener source_listener = {
            .send = [](void* data, zwlr_data_control_source_v1*, const char* type,
                       std::int32_t fd) { static_cast<FakeOwner*>(data)->send(type, fd); },
            .cancelled = [](void*, zwlr_data_control_source_v1*) {},
        };
        wl_registry* registry = wl_display_get_registry(connection_->display());
        wl_registry_add_listener(registry, &registry_listener, this);
        // Globals are announced in answer to the registry request, so both pointers are still null
        // until this round trip is over.
        if (!connection_->roundtrip().ok() || !manager_ || !seat_) return false;
        device_ = zwlr_data_control_manager_v1_get_data_device(manager_, seat_);
        source_ = zwlr_data_control_manager_v1_create_data_source(manager_);
        zwlr_data_control_source_v1_add_listener(source_, &source_listener, this);
        // The types have to be offered before set_selection: the protocol treats a later offer on
        // the source as an error. Their order here is the order that readers are expected to see.
        for (const ClipboardFormat& f : offered_)
            zwlr_data_control_source_v1_offer(source_, f.type.c_str());
        zwlr_data_control_device_v1_set_selection(device_, source_);
        // A second round trip makes sure that the compositor has handled the request, or reported
        // an error, before the owner counts as ready.
        return connection_->roundtrip().ok();
    }

    // Called from the connection's event dispatch with a pipe end that this side now owns. It must
    // not write here: a slow reader would block the dispatch and with it any further request, so
    // the writing goes to a thread.
    void send(const std::string& type, int fd) {
        if (manner_ == Manner::Stall) {
            // With the descriptor kept open the reader sees neither data nor end of file. It is
            // closed in the destructor.
            held_.push_back(fd);
            return;
        }
        // Stays empty for a type that has no data or was not offered; the writer then closes the
        // pipe at once and the reader gets an empty result.
        std::string bytes;
        for (const ClipboardFormat& f : offered_)
            if (f.type == type) bytes = f.data;
        writers_.emplace_back([this, fd, bytes] {
            sigset_t pipe_signal;
            sigemptyset(&pipe_signal);
            sigaddset(&pipe_signal, SIGPIPE);
            // Blocked in this thread alone. A write to a pipe whose reader has gone then returns
            // -1 and ends the loop, where SIGPIPE would by default end the whole test program.
            pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
            const std::string endless(1 << 16, 'x');
            const std::string& out = manner_ == Manner::Endless ? endless : bytes;
            do {
                // A pipe takes large data in pieces, so write() may accept less than asked. `at`
                // moves on by what was taken until all is out.
                for (std::size_t at = 0; at < out.size();) {
                    const ssize_t put = write(fd, out.data() + at, out.size() - at);
                    if (put <= 0) {
                        close(fd);
                        return;
                    }
                    at += static_cast<std::size_t>(put);
                }
            } while (manner_ == Manner::Endless);
            // Closing is what tells the reader that the data is complete; there is no length in
            // the protocol.
            close(fd);
        });
    }

    ClipboardFormats offered_;
    Manner manner_;
    std::unique_ptr<WaylandConnection> connection_;
    bool ok_ = false;
    zwlr_data_control_manager_v1* manager_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwlr_data_control_device_v1* device_ = nullptr;
    zwlr_data_control_source_v1* source_ = nullptr;
    // Pipe ends of stalled requests, open until the destructor.
    std::vector<int> held_;
    // One thread for each answered request, joined in the destructor.
    std::vector<std::thread> writers_;
};

class WaylandClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = WaylandClipboard::create();
        ASSERT_TRUE(made.ok()) << made.error().message;
        clipboard = std::move(made.value());
    }
    // wl-copy and the fake owners leave once the clipboard is taken from them.
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when there is no clipboard to empty.
        if (clipboard) (void)clipboard->empty();
    }

    // Runs `copy` and waits until its selection has arrived here.
    void copied_by_another(const std::function<void()>& copy) {
        // Read before the copy starts. Read afterwards, it might already count the new selection,
        // and the wait would then sit there for a change that has been and gone.
        const auto before = clipboard->generation();
        copy();
        clipboard->wait_change(before, steady_clock::now() + 30s);
        ASSERT_NE(clipboard->generation(), before) << "the other program's copy never arrived";
    }

    std::unique_ptr<WaylandClipboard> clipboard;
};

TEST(WaylandClipboardCreate, FailsClearlyWithoutAWaylandDisplay) {
    // Copied into a string, because the setenv calls below may invalidate the pointer that getenv
    // returned.
    const std::string saved = std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "";
    struct Case {
        std::optional<std::string> display;
        std::string says;
    };
    // Unset and empty are separate cases with the same message. The third is an absolute path,
    // which libwayland takes as the socket itself without looking in the runtime folder.
    for (const Case& c :
         {Case{std::nullopt, "WAYLAND_DISPLAY is not set"}, Case{"", "WAYLAND_DISPLAY is not set"},
          Case{"/nonexistent/wayland-9", "cannot connect"}}) {
        if (c.display)
            setenv("WAYLAND_DISPLAY", c.display->c_str(), 1);
        else
            unsetenv("WAYLAND_DISPLAY");
        auto made = WaylandClipboard::create();
        ASSERT_FALSE(made.ok()) << c.display.value_or("(unset)");
        EXPECT_NE(made.error().message.find(c.says), std::string::npos) << made.error().message;
    }
    setenv("WAYLAND_DISPLAY", saved.c_str(), 1);
}

// mutter speaks no data-control: only a focused window reaches its clipboard.
TEST(WaylandClipboardCreate, FailsClearlyWhereTheCompositorHasNoDataControl) {
    if (std::system("command -v mutter >/dev/null 2>&1") != 0) GTEST_SKIP() << "no mutter here";
    char dir[] = "/tmp/pelkora-mutter.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string run = dir;
    // The shell puts mutter in the background and returns at once, so a zero status says nothing
    // about mutter having started. Its process id goes to a file for the kill below.
    ASSERT_EQ(std::system(("XDG_RUNTIME_DIR=" + run +
                           " mutter --headless --wayland --no-x11 --virtual-monitor 640x480"
                           " --wayland-display mutter-0 >" +
                           run + "/log 2>&1 & echo $! >" + run + "/pid")
                              .c_str()),
              0);
    // The full socket path serves as WAYLAND_DISPLAY, which leaves the test's own XDG_RUNTIME_DIR
    // alone.
    const std::string socket = run + "/mutter-0";
    const bool started = eventually([&] { return access(socket.c_str(), F_OK) == 0; });

    const std::string saved = std::getenv("WAYLAND_DISPLAY");
    setenv("WAYLAND_DISPLAY", socket.c_str(), 1);
    auto made = WaylandClipboard::create();
    setenv("WAYLAND_DISPLAY", saved.c_str(), 1);
    (void)std::system(("kill $(cat " + run + "/pid); sleep 0.2; rm -rf " + run).c_str());

    // Checked only now, since a failed ASSERT returns at once: the old display has to be back and
    // mutter stopped before that.
    ASSERT_TRUE(started) << "mutter did not start";
    ASSERT_FALSE(made.ok());
    EXPECT_NE(made.error().message.find("no data-control"), std::string::npos)
        << made.error().message;
}

TEST_F(WaylandClipboardTest, TextRoundTripsBothWays) {
    // Between them the texts have multi-byte characters, leading blanks, a tab, CR LF and trailing
    // line feeds, so trimming or line-end conversion on either path shows up.
    for (const std::string text :
         {"plain", "Pažymėtas tekstas — 日本語 🙂\n", "  a\r\nb\t\n\n"}) {
        ASSERT_TRUE(clipboard->write_text(text).ok());
        EXPECT_EQ(wl_paste("--type 'text/plain;charset=utf-8'"), text);
        EXPECT_EQ(wl_paste("--type UTF8_STRING"), text);
        auto ours = clipboard->read_text();
        ASSERT_TRUE(ours.ok()) << ours.error().message;
        EXPECT_EQ(*ours, text);

        copied_by_another([&] { wl_copy(text, "--type 'text/plain;charset=utf-8'"); });
        auto theirs = clipboard->read_text();
        ASSERT_TRUE(theirs.ok()) << theirs.error().message;
        EXPECT_EQ(*theirs, text);
    }
    ASSERT_TRUE(clipboard->write_text("café ž").ok());
    EXPECT_EQ(wl_paste_types(), (std::vector<std::string>{"text/plain;charset=utf-8", "UTF8_STRING",
                                                          "text/plain", "TEXT", "STRING"}));
    // STRING is Latin-1. The é exists there as the single byte E9, while ž does not and turns into
    // a question mark.
    EXPECT_EQ(wl_paste("--type STRING"), "caf\xe9 ?");
}

// What a text offered in one type alone reads as.
TEST_F(WaylandClipboardTest, TextInOtherTypesAndBrokenEncodings) {
    struct Case {
        std::string type, bytes, reads_as;
    };
    // Bytes that are not valid UTF-8 turn into U+FFFD, which is EF BF BD, one for each bad byte
    // here: FF can't occur in UTF-8 at all, and C3 starts a pair that the following space breaks
    // off. For STRING the same kind of lone byte, E9, is valid Latin-1 and reads as é.
    for (const Case& c : {
             Case{"text/plain;charset=utf-8", "ok \xff\xc3 end", "ok \xEF\xBF\xBD\xEF\xBF\xBD end"},
             Case{"UTF8_STRING", "ž\xe9", "ž\xEF\xBF\xBD"},
             Case{"text/plain", "plain ž", "plain ž"},
             Case{"TEXT", "bare", "bare"},
             Case{"STRING", "caf\xe9", "café"},
         }) {
        // Optional, so that the owner can be built inside the callback, after the generation has
        // been noted, and still live on to answer the reads below.
        std::optional<FakeOwner> owner;
        copied_by_another([&] {
            // The HTML comes first in the offer, so reading simply the first type would give the
            // wrong text.
            owner.emplace(ClipboardFormats{{"text/html", "<b>no</b>"}, {c.type, c.bytes}},
                          FakeOwner::Manner::Answer);
        });
        ASSERT_TRUE(owner->ok());
        auto text = clipboard->read_text();
        ASSERT_TRUE(text.ok()) << c.type << ": " << text.error().message;
        EXPECT_EQ(*text, c.reads_as) << c.type;
    }
    std::optional<FakeOwner> owner;
    copied_by_another([&] {
        owner.emplace(ClipboardFormats{{"text/html", "<b>x</b>"}}, FakeOwner::Manner::Answer);
    });
    EXPECT_FALSE(clipboard->read_text().ok()) << "HTML alone is no plain text";
}

// Larger than a pipe holds, so that our side writes it in pieces.
TEST_F(WaylandClipboardTest, PngRoundTripsByteForByte) {
    // 3145745 bytes: the odd 17 at the end keep the size from being a multiple of any buffer, so a
    // lost last piece would show.
    const std::string png = binary_bytes(3 * 1024 * 1024 + 17);
    ASSERT_TRUE(clipboard->write_image_png(png).ok());
    EXPECT_EQ(wl_paste_types(), std::vector<std::string>{"image/png"});
    EXPECT_EQ(wl_paste("--type image/png"), png);
    EXPECT_FALSE(clipboard->read_text().ok());

    const std::string theirs = binary_bytes(200 * 1024);
    copied_by_another([&] { wl_copy(theirs, "--type image/png"); });
    auto read = clipboard->read_image_png();
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(*read, theirs);
}

// wl-copy offers a text type under the usual text names besides.
TEST_F(WaylandClipboardTest, SnapshotOfAnotherProgramsCopyComesBackExactly) {
    struct Case {
        std::string type, bytes;
    };
    for (const Case& c : {Case{"text/html", "<meta charset=utf-8><b>Paryškinta</b> ž"},
                          Case{"text/uri-list", "file:///tmp/a%20b.txt\r\nfile:///tmp/c.png\r\n"},
                          Case{"application/x-binary", binary_bytes(100 * 1024)}}) {
        SCOPED_TRACE(c.type);
        copied_by_another([&] { wl_copy(c.bytes, "--type " + c.type); });
        const std::vector<std::string> types = wl_paste_types();
        ASSERT_EQ(types.front(), c.type);
        ClipboardFormats offered;
        // Whatever names wl-copy adds, it serves the same bytes under each, so the expected
        // snapshot pairs every listed type with c.bytes.
        for (const std::string& type : types) offered.push_back({type, c.bytes});
        auto saved = clipboard->read_all();
        ASSERT_TRUE(saved.ok()) << saved.error().message;
        ASSERT_EQ(*saved, offered);

        ASSERT_TRUE(clipboard->empty().ok());
        // An empty clipboard is a valid snapshot with no formats, but a failure for read_text(),
        // which has no text to return.
        auto nothing = clipboard->read_all();
        ASSERT_TRUE(nothing.ok()) << nothing.error().message;
        EXPECT_TRUE(nothing->empty());
        EXPECT_FALSE(clipboard->read_text().ok());
        EXPECT_TRUE(wl_paste_types().empty());

        // wl-copy has gone: what comes back is served from memory.
        ASSERT_TRUE(clipboard->write_all(*saved).ok());
        EXPECT_EQ(wl_paste_types(), types);
        for (const std::string& type : types) EXPECT_EQ(wl_paste("--type '" + type + "'"), c.bytes);
    }
}

TEST_F(WaylandClipboardTest, GenerationMovesOnEveryNewSelectionAndWakesTheWait) {
    const auto before = clipboard->generation();
    // The async policy forces a thread of its own. A deferred task would not start waiting until
    // get(), after the copy had already arrived.
    auto woke = std::async(std::launch::async, [&] {
        clipboard->wait_change(before, steady_clock::now() + 30s);
        return clipboard->generation();
    });
    wl_copy("kito programa", "");
    ASSERT_EQ(woke.wait_for(30s), std::future_status::ready);
    EXPECT_NE(woke.get(), before);
    auto text = clipboard->read_text();
    ASSERT_TRUE(text.ok()) << text.error().message;
    EXPECT_EQ(*text, "kito programa");

    // Ours counts too, and is in by the time the write returns.
    for (const auto& write : std::vector<std::function<Result<void>()>>{
             [&] { return clipboard->write_text("mūsų"); },
             [&] {
                 return clipboard->write_all({{"text/html", "<i>x</i>"}});
             },
             [&] { return clipboard->empty(); }}) {
        // No wait between the write and the check: the new generation has to be visible as soon as
        // the call returns.
        const auto seen = clipboard->generation();
        ASSERT_TRUE(write().ok());
        EXPECT_NE(clipboard->generation(), seen);
    }
    // The primary selection is another matter.
    const auto seen = clipboard->generation();
    wl_copy("pažymėta", "--primary");
    // The generation is compared only after this connection has seen the primary text. Checked
    // sooner, it could be unchanged just because nothing had arrived yet.
    ASSERT_TRUE(eventually([&] {
        auto primary = clipboard->read_primary_text();
        return primary.ok() && *primary == "pažymėta";
    }));
    EXPECT_EQ(clipboard->generation(), seen);
    (void)std::system("wl-copy --primary --clear >/dev/null 2>&1");
}

TEST_F(WaylandClipboardTest, SnapshotKeepsTheOwnersOrderOfManyTypes) {
    // A rich type before the plain one and an empty format in the middle: sorting the types, or
    // dropping a format without data, would break the comparison.
    const ClipboardFormats offered = {{"text/html", "<p>Sveiki</p>"},
                                      {"text/plain;charset=utf-8", "Sveiki"},
                                      {"application/x-empty", ""},
                                      {"image/png", binary_bytes(300 * 1024)}};
    std::optional<FakeOwner> owner;
    copied_by_another([&] { owner.emplace(offered, FakeOwner::Manner::Answer); });
    ASSERT_TRUE(owner->ok());
    auto saved = clipboard->read_all();
    ASSERT_TRUE(saved.ok()) << saved.error().message;
    EXPECT_EQ(*saved, offered);

    ASSERT_TRUE(clipboard->write_all(*saved).ok());
    // The owner leaves after write_all() has replaced its selection, so the reads from here on
    // can't be answered by it.
    owner.reset();
    std::vector<std::string> types;
    for (const ClipboardFormat& f : offered) types.push_back(f.type);
    EXPECT_EQ(wl_paste_types(), types);
    EXPECT_EQ(wl_paste("--type image/png"), offered[3].data);
    auto again = clipboard->read_all();
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(*again, offered);
}

// An owner that never finishes is a failure within the bounds, not a hang,
// and leaves the clipboard usable.
TEST_F(WaylandClipboardTest, OwnerThatNeverFinishesFailsInTime) {
    for (const auto manner : {FakeOwner::Manner::Stall, FakeOwner::Manner::Endless}) {
        SCOPED_TRACE(manner == FakeOwner::Manner::Stall ? "stalls" : "endless");
        std::optional<FakeOwner> owner;
        copied_by_another([&] {
            owner.emplace(ClipboardFormats{{"text/plain;charset=utf-8", "x"}, {"image/png", "y"}},
                          manner);
        });
        ASSERT_TRUE(owner->ok());
        const auto start = steady_clock::now();
        EXPECT_FALSE(clipboard->read_text().ok());
        EXPECT_FALSE(clipboard->read_image_png().ok());
        auto all = clipboard->read_all();
        ASSERT_FALSE(all.ok());
        // The snapshot fails as a whole and names the type it was stuck on, instead of returning
        // the formats it did get.
        EXPECT_NE(all.error().message.find("text/plain;charset=utf-8"), std::string::npos)
            << all.error().message;
        // Three reads, each bounded by the whole read's ten seconds.
        EXPECT_LT(steady_clock::now() - start, 60s);

        ASSERT_TRUE(clipboard->write_text("vėl veikia").ok());
        // The destructor joins the endless writers, so this would hang if a failed read had left
        // our end of its pipe open.
        owner.reset();
        auto text = clipboard->read_text();
        ASSERT_TRUE(text.ok()) << text.error().message;
        EXPECT_EQ(*text, "vėl veikia");
    }
}

// A reader that stops taking our content holds up neither the other readers
// nor the calls.
TEST_F(WaylandClipboardTest, StuckReaderHoldsUpNothing) {
    // 8 MiB is far more than the pipes on the way can hold, so the transfer can't finish while
    // nobody reads its output.
    ASSERT_TRUE(clipboard->write_image_png(binary_bytes(8 * 1024 * 1024)).ok());
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>("wl-paste"), const_cast<char*>("--type"),
                    const_cast<char*>("image/png"), nullptr};
    pid_t reader = 0;
    ASSERT_EQ(posix_spawnp(&reader, "wl-paste", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy. The test keeps the read end and deliberately never reads from
    // it.
    close(out[1]);
    // Its output pipe is full: it has stopped reading ours.
    EXPECT_TRUE(eventually([&] {
        // FIONREAD counts the bytes waiting in the pipe; 64 KiB is the usual capacity of a pipe on
        // Linux.
        int queued = 0;
        return ioctl(out[0], FIONREAD, &queued) == 0 && queued >= 64 * 1024;
    }));

    // The selection is replaced while the old image transfer is still stuck, and new readers must
    // get the new text.
    ASSERT_TRUE(clipboard->write_text("kitas").ok());
    EXPECT_EQ(wl_paste("--type text/plain"), "kitas");
    auto text = clipboard->read_text();
    ASSERT_TRUE(text.ok()) << text.error().message;
    EXPECT_EQ(*text, "kitas");

    kill(reader, SIGTERM);
    waitpid(reader, nullptr, 0);
    close(out[0]);
}

TEST_F(WaylandClipboardTest, PrimarySelectionOfAnotherProgram) {
    ASSERT_TRUE(clipboard->has_primary());
    ASSERT_TRUE(clipboard->write_text("iškarpinė").ok());
    wl_copy("Pažymėtas tekstas", "--primary");
    ASSERT_TRUE(eventually([&] {
        auto primary = clipboard->read_primary_text();
        return primary.ok() && *primary == "Pažymėtas tekstas";
    }));
    auto text = clipboard->read_text();
    ASSERT_TRUE(text.ok()) << text.error().message;
    EXPECT_EQ(*text, "iškarpinė");
    (void)std::system("wl-copy --primary --clear >/dev/null 2>&1");
    // Once cleared, the primary selection reads as a failure, not as empty text.
    EXPECT_TRUE(eventually([&] { return !clipboard->read_primary_text().ok(); }));
}

// Where no keystroke reaches the user's programs, the capture takes the
// user's selection from there: no copy keystroke, and the clipboard as it
// was. Elsewhere the clipboard hands it out not at all, since it may be old.
TEST_F(WaylandClipboardTest, CaptureTakesThePrimarySelectionWithoutAKeystrokeOnlyWhereAskedTo) {
    // A second clipboard in the same session, made with the flag on. The fixture's own has it off,
    // and both see the same selections, so the flag alone makes the difference below.
    auto made = WaylandClipboard::create(true);
    ASSERT_TRUE(made.ok()) << made.error().message;
    auto& asked = **made;
    EXPECT_TRUE(asked.reads_selection_without_keys());
    EXPECT_FALSE(clipboard->reads_selection_without_keys());
    copied_by_another([&] { wl_copy("iškarpinė", ""); });
    wl_copy("Pažymėtas tekstas\n", "--primary");
    ASSERT_TRUE(eventually([&] { return asked.read_primary_text().ok(); }));
    EXPECT_FALSE(clipboard->read_selection_without_keys().ok());

    const auto before = asked.generation();
    test::FakeDesk desk;
    std::mutex lock;
    EXPECT_EQ(capture_selection(CaptureIo{desk.keyboard, asked, desk.clock, lock}),
              CaptureResult(capture::Text{"Pažymėtas tekstas\n"}));
    EXPECT_EQ(desk.copies_sent, 0);
    // An unchanged generation shows that the clipboard was not even replaced and put back, which
    // comparing its text could not tell.
    EXPECT_EQ(asked.generation(), before);
    EXPECT_EQ(wl_paste(""), "iškarpinė");
    (void)std::system("wl-copy --primary --clear >/dev/null 2>&1");
}

// The user's program, as wl-copy: the copy keystroke puts its selection on
// the clipboard.
class CopyingKeyboard final : public Keyboard {
public:
    explicit CopyingKeyboard(std::string selection) : selection_(std::move(selection)) {}
    bool modifiers_down() override { return false; }
    Result<void> send_copy() override {
        ++copies;
        const DataFile file(selection_);
        (void)std::system(("wl-copy < " + file.path() + " >/dev/null 2>&1").c_str());
        return {};
    }
    Result<void> send_paste() override { return {}; }
    void release_alt() override {}
    int copies = 0;

private:
    std::string selection_;
};

// Where nothing is selected for the primary selection, the copy goes as on
// X11, and the user's clipboard comes back whole from memory.
TEST_F(WaylandClipboardTest, CaptureByCopyPutsTheUsersClipboardBack) {
    (void)std::system("wl-copy --primary --clear >/dev/null 2>&1");
    copied_by_another([&] { wl_copy("<b>naudotojo</b> ž", "--type text/html"); });
    const std::vector<std::string> types = wl_paste_types();
    CopyingKeyboard keys("Pažymėtas tekstas");
    // The real clock, since the copy is made by a real process that takes real time.
    SystemMonotonicClock clock;
    std::mutex lock;
    EXPECT_EQ(capture_selection(CaptureIo{keys, *clipboard, clock, lock}),
              CaptureResult(capture::Text{"Pažymėtas tekstas"}));
    EXPECT_EQ(keys.copies, 1);
    // Types and data both have to match: putting back just the text would lose text/html.
    EXPECT_EQ(wl_paste_types(), types);
    for (const std::string& type : types)
        EXPECT_EQ(wl_paste("--type '" + type + "'"), "<b>naudotojo</b> ž");
}

}  // namespace
}  // namespace pelkora
