// Capture where the desktop hands out the text last selected (the primary
// selection on a Wayland desktop that takes no keystroke from us): no
// keystroke, no clipboard touched, and the copy as before when that selection
// holds no text.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "capture/capture.hpp"
#include "fakes/fake_input.hpp"

namespace pelkora {
namespace {

using namespace std::chrono_literals;
using test::FakeDesk;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The scripted clipboard, plus a selection readable without keys.
class SelectingBoard final : public Clipboard {
public:
    // Keeps only a reference to the wrapped board, which must outlive this object. A missing
    // selection makes the keyless read fail, while an empty or blank one is returned as a success,
    // so both ways of having no text can be tested.
    SelectingBoard(Clipboard& board, std::optional<std::string> selection)
        : board_(board), selection_(std::move(selection)) {}
    Result<std::string> read_selection_without_keys() override {
        // Counted before the outcome is known, so failed reads count too.
        ++reads;
        if (selection_) return *selection_;
        return fail("nothing is selected");
    }
    Result<std::string> read_text() override { return board_.read_text(); }
    Result<std::string> read_image_png() override { return board_.read_image_png(); }
    Result<ClipboardFormats> read_all() override { return board_.read_all(); }
    Result<void> write_text(std::string_view t) override { return board_.write_text(t); }
    Result<void> write_image_png(std::string_view p) override { return board_.write_image_png(p); }
    Result<void> write_all(const ClipboardFormats& f) override { return board_.write_all(f); }
    Result<void> empty() override { return board_.empty(); }
    std::uint64_t generation() override { return board_.generation(); }
    void wait_change(std::uint64_t seen, std::chrono::steady_clock::time_point until) override {
        board_.wait_change(seen, until);
    }
    int reads = 0;

private:
    Clipboard& board_;
    std::optional<std::string> selection_;
};

// Tests pass in their own SelectingBoard, because the selection differs between them, while the
// keyboard, clock and lock come from the fixture.
class CaptureWithoutKeysTest : public ::testing::Test {
protected:
    CaptureResult capture(SelectingBoard& board) {
        return capture_selection(CaptureIo{desk.keyboard, board, desk.clock, lock});
    }
    std::vector<std::string> log() {
        return desk.locked([](FakeDesk& d) { return d.log; });
    }

    FakeDesk desk;
    std::mutex lock;
};

TEST_F(CaptureWithoutKeysTest, TakesTheSelectionAsItIsWhileTheHotkeyIsStillHeld) {
    desk.formats = {{"text", "iškarpinė"}};
    desk.hold_modifiers(0ms, 5000ms);
    SelectingBoard board(desk.clipboard, " Pažymėta\n");
    // The spaces and line feed around the word come back untouched. The keys are scripted as held
    // until 5000 ms, so zero elapsed time shows that this route does not wait for their release.
    EXPECT_EQ(capture(board), CaptureResult(capture::Text{" Pažymėta\n"}));
    EXPECT_THAT(log(), IsEmpty());
    EXPECT_EQ(desk.elapsed(), 0ms);
    EXPECT_EQ(desk.locked([](FakeDesk& d) { return d.formats; }),
              (ClipboardFormats{{"text", "iškarpinė"}}));
}

TEST_F(CaptureWithoutKeysTest, CopiesAsBeforeWhenThatSelectionHoldsNoText) {
    // The three values stand for a failed read, an empty selection and one of white space only;
    // each has to lead to the keystroke.
    for (const std::optional<std::string>& selection :
         {std::optional<std::string>{}, std::optional<std::string>{""},
          std::optional<std::string>{" \n\t"}}) {
        // A new desk for each value starts the clock at 0 and the log empty, so the same three
        // entries fit every round: emptied and copied at 0 ms, answered at 5 ms. The clipboard had
        // no formats, so putting it back means emptying it again.
        FakeDesk fresh;
        SelectingBoard board(fresh.clipboard, selection);
        EXPECT_EQ(capture_selection(CaptureIo{fresh.keyboard, board, fresh.clock, lock}),
                  CaptureResult(capture::Text{"Pažymėtas tekstas"}));
        EXPECT_THAT(fresh.locked([](FakeDesk& d) { return d.log; }),
                    ElementsAre("0 empty", "0 copy", "5 empty"));
    }
}

TEST_F(CaptureWithoutKeysTest, BusyWithoutLookingWhileAnotherCaptureRuns) {
    SelectingBoard board(desk.clipboard, "Pažymėta");
    std::lock_guard held(lock);
    EXPECT_EQ(capture(board), CaptureResult(capture::Busy{}));
    // Zero reads show that the lock is tried before the selection is asked for.
    EXPECT_EQ(board.reads, 0);
}

}  // namespace
}  // namespace pelkora
