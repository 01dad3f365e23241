// An answer that never ends, seen from the run: the run ends as cut off, so
// an inline run shows the window with what came instead of holding on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <thread>

#include "app/runs.hpp"
#include "app/windows.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/gemini_stand_in.hpp"
#include "gemini/curl/curl_transport.hpp"

namespace pelkora {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using json = nlohmann::json;

// Feeds an inline run one event repeated without end and checks that it closes by itself at the
// client's byte limit. The run works in the background while the test drains the event loop and
// polls for a closing event. Only then are the events, the length of the answer, the window and
// the paste record compared.
TEST(EndlessAnswerRun, AnInlineRunShowsTheCutOffAnswerInTheWindow) {
    test::GeminiStandIn server;
    CurlTransport transport;
    test::FakePlatform fakes;
    App app{fakes.platform()};
    Settings settings = default_settings();
    settings.modes[ModeId::istaisyti].place = Place::inline_;
    app.state = std::make_unique<AppState>(
        std::filesystem::temp_directory_path() / "pelkora-endless-run-test-unused.json", settings,
        std::make_shared<GeminiClient>(transport, server.base()));
    fakes.credentials.key = "AIzaSyEndlessRunKey-000";
    (void)popup_window(fakes.shell, window::result, 470, 260);
    fakes.desk.foreground_window = ForegroundWindow{0x400001, false};

    const std::string piece(1000, 'a');
    const std::string one = test::sse_event(test::text_json(piece));
    test::ScriptedResponse endless;
    endless.framing = test::Framing::until_close;
    // No pause between repeats, so the limit is reached by volume and not by waiting.
    endless.body = {test::Piece{one, 0ms, std::numeric_limits<std::size_t>::max()}};
    server.push(endless);

    const auto events = [&] {
        fakes.loop.drain();
        std::vector<std::string> out;
        for (const auto& line : fakes.shell.log)
            if (line.starts_with("emit result ")) out.push_back(line.substr(12));
        return out;
    };
    const auto ended = [&] {
        for (const auto& e : events())
            if (e.starts_with("run:done ") || e.starts_with("run:error ")) return true;
        return false;
    };

    start_run(app, ModeId::istaisyti, "klaida", {}, true, WindowHandle{0x400001});
    // A bound, not a timing: a run that never ends is cancelled and fails below.
    for (auto end = std::chrono::steady_clock::now() + 60s;
         !ended() && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(5ms);
    // Cancelled before the stop, so a run still reading the endless body is told to end first.
    cancel_run(*app.state, app.state->run_slot.newest());
    fakes.stop();

    const auto e = events();
    // The cut-off is a note before run:done, not an error, and the text comes as a single chunk.
    ASSERT_THAT(
        e,
        ElementsAre(
            HasSubstr(R"(run:start {"runId":1,"mode":"istaisyti")"), HasSubstr("run:text "),
            R"(run:note {"message":"Atsakymas per ilgas ir buvo nukirptas – pažymėk trumpesnę ištrauką.","runId":1})",
            HasSubstr("run:done ")));
    const std::string answer = json::parse(e[1].substr(9)).at("chunk");
    // Whole events that fit, times the letters in each; an event cut by the limit adds nothing.
    // With a limit of 5000 and events of 1100 bytes, 5000 / 1100 = 4 events, so 4000 letters.
    EXPECT_EQ(answer.size(), CallLimits{}.stream_bytes / one.size() * piece.size());
    EXPECT_TRUE(fakes.shell.windows.at("result").visible);
    // A cut-off answer must not replace the user's text, even though the run was inline.
    EXPECT_TRUE(fakes.desk.locked([](test::FakeDesk& d) { return d.pasted.empty(); }));
}

}  // namespace
}  // namespace pelkora
