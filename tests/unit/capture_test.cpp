// Selection capture and paste-back against a scripted desktop with a manual
// clock: the waits, the second keystroke, the deadline, the lock, and the
// user's clipboard put back on every path.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "capture/capture.hpp"
#include "capture/paste.hpp"
#include "fakes/fake_input.hpp"

namespace pelkora {
namespace {

using namespace std::chrono_literals;
using test::FakeDesk;
using ::testing::ElementsAre;

// Holds one scripted desktop and the mutex that capture and paste share. log() and formats()
// return copies read through desk.locked, so a test compares a settled picture. Log entries start
// with the desk's time in milliseconds, which lets one comparison check both order and timing.
class CaptureTest : public ::testing::Test {
protected:
    CaptureIo io() { return CaptureIo{desk.keyboard, desk.clipboard, desk.clock, lock}; }
    CaptureResult capture() { return capture_selection(io()); }
    std::vector<std::string> log() {
        return desk.locked([](FakeDesk& d) { return d.log; });
    }
    ClipboardFormats formats() {
        return desk.locked([](FakeDesk& d) { return d.formats; });
    }

    FakeDesk desk;
    std::mutex lock;
};

TEST_F(CaptureTest, CopiesOnlyAfterTheKeysAreUpAndPutsTheUsersFormatsBack) {
    const ClipboardFormats before = {{"text", "ankstesnis"},
                                     {"text/html", "<b>ankstesnis</b>"},
                                     {"x-special/gnome-copied-files", "copy\nfile:///a"}};
    desk.formats = before;
    desk.hold_modifiers(0ms, 250ms);
    // The program answers 40 ms after the keystroke, so a copy sent at 250 is read and the old
    // formats are back at 290.
    desk.program.delay = 40ms;
    EXPECT_EQ(capture(), CaptureResult(capture::Text{"Pažymėtas tekstas"}));
    // Keys looked at every 10 ms; the copy goes at the first look with all up.
    EXPECT_THAT(log(), ElementsAre("250 empty", "250 copy", "290 write all"));
    EXPECT_EQ(formats(), before);
    // Every path has to give the mutex back, or the next capture would report Busy. It is unlocked
    // again because a mutex must not be destroyed while locked.
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

TEST_F(CaptureTest, AnImageCopiedWithoutTextIsTheSelectionAndTheClipboardIsPutBack) {
    const ClipboardFormats before = {{"text", "ankstesnis"}, {"text/html", "<i>a</i>"}};
    desk.formats = before;
    // A browser's copied image: its PNG and an HTML fragment, no plain text.
    desk.program.copied =
        ClipboardFormats{{"text/html", "<img src=\"x.png\">"}, {"image/png", "\x89PNG-baitai"}};
    EXPECT_EQ(capture(), CaptureResult(capture::Image{"\x89PNG-baitai"}));
    EXPECT_EQ(formats(), before);
    EXPECT_EQ(desk.copies_sent, 1);

    // Text beside the image is the selection, as ever.
    desk.copies_sent = 0;
    desk.program.copied = ClipboardFormats{{"text", "Paveikslo aprašas"}, {"image/png", "PNG"}};
    EXPECT_EQ(capture(), CaptureResult(capture::Text{"Paveikslo aprašas"}));
    EXPECT_EQ(formats(), before);
}

TEST_F(CaptureTest, TheSnapshotIsTheContentAtTheReleaseOfTheKeys) {
    desk.formats = {{"text", "pirmas"}};
    desk.hold_modifiers(0ms, 200ms);
    // The user's clipboard changes while the hotkey is still held.
    desk.at(100ms, [this] { desk.set_formats_locked({{"text", "antras"}}); });
    EXPECT_EQ(capture(), CaptureResult(capture::Text{"Pažymėtas tekstas"}));
    // A snapshot taken when the hotkey went down would restore "pirmas" and lose what the user
    // copied at 100 ms.
    EXPECT_EQ(formats(), (ClipboardFormats{{"text", "antras"}}));
}

TEST_F(CaptureTest, WakesWhenTheClipboardChangesRatherThanAtTheNextLook) {
    desk.program.delay = 3ms;
    EXPECT_EQ(capture(), CaptureResult(capture::Text{"Pažymėtas tekstas"}));
    // With looks 30 ms apart, plain polling would not notice the copy before 30. Ending at 3 after
    // a single wait shows that the change itself cut the wait short.
    EXPECT_EQ(desk.elapsed(), 3ms);
    EXPECT_EQ(desk.waits, 1);
}

// When the whole set cannot be read, the capture keeps the text alone, and the image only if there
// is no text. The second case therefore ends with less than it began with: the image is gone, the
// text survives. A clipboard that was empty is emptied again.
TEST_F(CaptureTest, SnapshotFallsBackToTextThenImageThenNothing) {
    struct Case {
        const char* name;
        ClipboardFormats before;
        bool read_all_fails;
        std::string restore;  // what the capture writes back
        ClipboardFormats after;
    };
    const ClipboardFormats text_and_image = {{"text", "žodis"}, {"image/png", "PNG…"}};
    for (const Case& c : {
             Case{"whole set", text_and_image, false, "write all", text_and_image},
             Case{"text wins over image",
                  text_and_image,
                  true,
                  "write text žodis",
                  {{"text", "žodis"}}},
             Case{"image alone",
                  {{"image/png", "PNG…"}},
                  true,
                  "write image",
                  {{"image/png", "PNG…"}}},
             Case{"nothing", {}, false, "empty", {}},
         }) {
        SCOPED_TRACE(c.name);
        FakeDesk d;
        d.formats = c.before;
        d.read_all_fails = c.read_all_fails;
        std::mutex m;
        EXPECT_EQ(capture_selection({d.keyboard, d.clipboard, d.clock, m}),
                  CaptureResult(capture::Text{"Pažymėtas tekstas"}));
        // The desk's program answers after 5 ms by default, so the restoring write is the last
        // entry and is stamped 5.
        EXPECT_EQ(d.log.back(), "5 " + c.restore);
        EXPECT_EQ(d.formats, c.after);
    }
}

// Formats offered but none kept (an owner that did not render in time, or
// too much of it) with no text or image to fall back on: an empty clipboard
// put back would lose them, so neither the capture nor the paste touches it.
TEST_F(CaptureTest, AClipboardThatCannotBeKeptIsNotTouched) {
    // The only format is neither text nor image, so once the full read fails both fallbacks come
    // up empty as well.
    const ClipboardFormats before = {{"application/x-drawing", "…"}};
    desk.formats = before;
    desk.read_all_fails = true;
    EXPECT_EQ(capture(), CaptureResult(capture::ClipboardNotKept{}));
    EXPECT_EQ(paste_text(io(), desk.focus, "Ištaisyta."), PasteOutcome::clipboard_not_kept);
    // An empty log shows that the decision falls before the clipboard is cleared and before any
    // keystroke goes out.
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(desk.copies_sent, 0);
    EXPECT_TRUE(desk.pasted.empty());
    EXPECT_EQ(formats(), before);
}

TEST_F(CaptureTest, KeysHeldTooLongLeaveTheClipboardAlone) {
    desk.formats = {{"text", "mano"}};
    desk.hold_modifiers(0ms, 5000ms);
    EXPECT_EQ(capture(), CaptureResult(capture::KeysHeld{}));
    // The wait for the keys gives up at 800 ms, long before their release at 5000. Clearing the
    // clipboard comes after that wait, so there is nothing to restore here.
    EXPECT_EQ(desk.elapsed(), 800ms);
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(desk.copies_sent, 0);
    EXPECT_EQ(formats(), (ClipboardFormats{{"text", "mano"}}));
}

// When the keyboard reports a fixed wait, the capture sleeps that long and goes on without asking
// about the modifiers. That is why it succeeds at 300 ms although the script holds them until
// 5000.
TEST_F(CaptureTest, AKeyboardBlindToTheKeysWaitsItsTimeInsteadOfLooking) {
    desk.unseen_release_wait = 300ms;
    desk.hold_modifiers(0ms, 5000ms);  // unseen: the keyboard cannot tell
    EXPECT_EQ(capture(), CaptureResult(capture::Text{"Pažymėtas tekstas"}));
    EXPECT_EQ(log().front(), "300 empty");
    EXPECT_EQ(desk.modifier_looks, 0);
}

TEST_F(CaptureTest, NothingSelectedAfterTheDeadlineWithOneSecondKeystroke) {
    desk.formats = {{"text", "mano"}};
    desk.program.selection.reset();
    // With no selection the clipboard never changes, so the capture runs to its 1200 ms deadline
    // and must still restore what it cleared at the start.
    EXPECT_EQ(capture(), CaptureResult(capture::NothingSelected{}));
    // Looks every 30 ms: the second Ctrl+C at the first look from 400 ms on.
    EXPECT_THAT(log(), ElementsAre("0 empty", "0 copy", "420 copy", "1200 write all"));
    EXPECT_EQ(formats(), (ClipboardFormats{{"text", "mano"}}));
}

TEST_F(CaptureTest, ASlowProgramGetsTheSecondKeystrokeOnlyWithTheModifiersUp) {
    desk.program.copies_on = 2;
    // The looks at 420, 450 and 480 are past the 400 ms mark but find a modifier down. 510 is the
    // first with all up, and the answer follows 5 ms later. The final "empty" is the restore, as
    // this desk began with no formats.
    desk.hold_modifiers(390ms, 500ms);  // the user touches Shift again
    EXPECT_EQ(capture(), CaptureResult(capture::Text{"Pažymėtas tekstas"}));
    EXPECT_THAT(log(), ElementsAre("0 empty", "0 copy", "510 copy", "515 empty"));
}

// A selection of nothing but white space, the no-break space included, counts as no selection.
// Otherwise the text is passed on untrimmed, so a trailing line feed survives.
TEST_F(CaptureTest, WhiteSpaceIsNothingAndALineFeedIsKept) {
    struct Case {
        std::string selection;
        CaptureResult expected;
    };
    for (const Case& c :
         {Case{"   ", capture::NothingSelected{}}, Case{"\u00a0\n\t", capture::NothingSelected{}},
          Case{"eilutė\n", capture::Text{"eilutė\n"}}}) {
        FakeDesk d;
        d.formats = {{"text", "mano"}};
        d.program.selection = c.selection;
        std::mutex m;
        EXPECT_EQ(capture_selection({d.keyboard, d.clipboard, d.clock, m}), c.expected)
            << c.selection;
        EXPECT_EQ(d.formats, (ClipboardFormats{{"text", "mano"}}));
        // A blank copy is still an answer: the capture stops at 5 ms and neither sends the second
        // keystroke nor waits for the deadline.
        EXPECT_EQ(d.elapsed(), 5ms);
    }
}

TEST_F(CaptureTest, BusyWhileAnotherCaptureOrPasteHoldsTheLock) {
    lock.lock();
    EXPECT_EQ(capture(), CaptureResult(capture::Busy{}));
    lock.unlock();
    EXPECT_TRUE(log().empty());
    // The lock is tried before anything else, so a busy capture does not even look at the keys.
    EXPECT_EQ(desk.modifier_looks, 0);
}

TEST_F(CaptureTest, PasteWritesSendsWaitsAndRestores) {
    desk.formats = {{"text", "mano"}, {"text/html", "<i>mano</i>"}};
    desk.hold_modifiers(0ms, 100ms);
    EXPECT_EQ(paste_text(io(), desk.focus, "Ištaisyta."), PasteOutcome::pasted);
    // The corrected text stays on the clipboard for 400 ms after the paste keystroke, since the
    // target program reads it only when it handles the keys. Restoring sooner could paste the
    // user's old content instead.
    EXPECT_THAT(log(), ElementsAre("100 write text Ištaisyta.", "100 paste", "500 write all"));
    EXPECT_THAT(desk.pasted, ElementsAre("Ištaisyta."));
    EXPECT_EQ(formats(), (ClipboardFormats{{"text", "mano"}, {"text/html", "<i>mano</i>"}}));
}

TEST_F(CaptureTest, PasteRefusedOrKeysHeldTouchesNothing) {
    desk.formats = {{"text", "mano"}};
    desk.refuse_paste = true;
    EXPECT_EQ(paste_text(io(), desk.focus, "x"), PasteOutcome::refused);
    // A refusal comes before the wait for the keys, so the user is not kept waiting for a paste
    // that cannot happen.
    EXPECT_EQ(desk.modifier_looks, 0);

    desk.refuse_paste = false;
    desk.hold_modifiers(0ms, 2000ms);
    EXPECT_EQ(paste_text(io(), desk.focus, "x"), PasteOutcome::keys_held);
    EXPECT_EQ(desk.elapsed(), 800ms);
    EXPECT_TRUE(log().empty());
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

TEST_F(CaptureTest, APasteWaitsForTheLockThatACaptureOnlyTries) {
    lock.lock();
    auto paste =
        std::async(std::launch::async, [this] { return paste_text(io(), desk.focus, "x"); });
    // Still pending after 50 ms of real time means the paste is blocked on the mutex. EXPECT lets
    // the test go on to the unlock even on failure; leaving early would hang in the future's
    // destructor, which waits for the paste.
    EXPECT_EQ(paste.wait_for(50ms), std::future_status::timeout);
    lock.unlock();
    EXPECT_EQ(paste.get(), PasteOutcome::pasted);
}

TEST_F(CaptureTest, RestoreFocusReleasesAltThenActivates) {
    // Alt has to go up first, or the newly activated window would receive it as held. The 77 only
    // has to reach the activation unchanged.
    restore_focus(desk.keyboard, desk.focus, 77);
    EXPECT_THAT(log(), ElementsAre("0 alt up", "0 activate 77"));
}

}  // namespace
}  // namespace pelkora
