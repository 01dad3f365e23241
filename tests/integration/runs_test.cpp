// Runs from start to their last event, with the fake platform, a scripted
// desktop and the local Gemini stand-in over real sockets: the order of the
// events, their exact bytes, inline pastes and their fallbacks, and the run
// commands.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "app/hotkeys.hpp"
#include "app/launch_request.hpp"
#include "app/paste_back.hpp"
#include "app/runs.hpp"
#include "app/windows.hpp"
#include "capture/paste.hpp"
#include "commands/dispatch.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/gemini_stand_in.hpp"
#include "gemini/curl/curl_transport.hpp"
#include "integration/run_events.hpp"
#include "modes/own_modes.hpp"

namespace pelkora {
namespace {

using namespace std::chrono_literals;
using test::body_response;
using test::GeminiStandIn;
using test::Piece;
using test::sse_event;
using test::sse_response;
using test::text_json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using json = nlohmann::json;

// SetUp puts this key into the fake credentials, and the first test expects the same characters in
// the request's x-goog-api-key header.
constexpr const char* kKey = "AIzaSyRunsTestKey-000";
// The payload of a run:error event, compared byte for byte, so its keys stand in the sorted order
// in which nlohmann::json dumps an object. The id is written as 1; a test whose run has another id
// must replace it.
constexpr const char* kNoKeyError =
    R"({"kind":"no_key","message":"Įvesk nemokamą Gemini raktą nustatymuose (skirtukas „Raktas“).","runId":1,"title":"Nėra rakto"})";

std::string error_json(int code, std::string_view message) {
    return json{{"error", {{"code", code}, {"message", message}, {"status", "X"}}}}.dump();
}

// The order of the members matters: the app is built from the fake platform, and its client from
// the transport and the server's base address. Members are destroyed in reverse, so the app goes
// before the things it refers to.
class RunsTest : public ::testing::Test {
protected:
    // The tests rely on three things set here: the places of two modes, the model's name and the
    // window in front. A test that needs others changes them itself after this has run.
    void SetUp() override {
        Settings settings = default_settings();
        settings.modes[ModeId::istaisyti].place = Place::inline_;
        settings.modes[ModeId::santrauka].place = Place::inline_;  // not plain: stays in the window
        // The thinking test looks up this same name among the models remembered as refusing a
        // thinking level.
        settings.model = "gemini-test";
        app.state = std::make_unique<AppState>(
            std::filesystem::temp_directory_path() / "pelkora-runs-test-unused.json", settings,
            std::make_shared<GeminiClient>(transport, server.base()));
        fakes.credentials.key = kKey;
        // The popups exist from start-up on, hidden.
        (void)popup_window(fakes.shell, window::result, 470, 260);
        (void)popup_window(fakes.shell, window::menu, 360, 420);
        // The user's window. Its handle 0x400001 is 4194305 in decimal, which is how the desk's
        // log prints it in "activate" lines. The second field is true in those tests where the
        // window in front is our own.
        fakes.desk.foreground_window = ForegroundWindow{0x400001, false};
    }
    // The app is declared last and so destroyed first. Stopping the platform here lets pool work
    // that still refers to the app finish while the app exists.
    void TearDown() override { fakes.stop(); }

    std::vector<std::string> events() { return test::result_events(fakes); }
    bool ended() { return test::run_ended(fakes); }
    bool wait_until(const std::function<bool()>& done) { return test::wait_until(fakes, done); }
    // Lets the pools and press workers finish what they hold.
    void settle() {
        // The order matters: work that finishes during the stop may still post to the loop, and
        // the drain after it brings that into the log. Tests call this once they start nothing
        // more, mostly to prove that no further event or paste follows.
        fakes.stop();
        fakes.loop.drain();
    }
    // Showing and hiding are posted to the loop, so it is drained before the window is looked at.
    // The exists check comes first because at() would throw for a window that was not made.
    bool result_shown() {
        fakes.loop.drain();
        return fakes.shell.exists("result") && fakes.shell.windows.at("result").visible;
    }
    // What was pasted so far; pastes run on a pool thread, so read under the desk's lock.
    std::vector<std::string> pasted() {
        // Hands back a copy made under the lock, so the caller can compare it while the pool goes
        // on pasting.
        return fakes.desk.locked([](test::FakeDesk& d) { return d.pasted; });
    }
    // Requests are counted from 0 over the whole test, with retries counted too: after a first run
    // that needed two requests, the second run's first body is body(2). An index too high throws
    // and fails the test.
    json body(std::size_t request) { return json::parse(server.requests().at(request).body); }

    GeminiStandIn server;
    CurlTransport transport;
    test::FakePlatform fakes;
    App app{fakes.platform()};
};

// The base case that the others vary: a window run whose record comes first, then one run:text for
// each piece, the sources, and the end.
TEST_F(RunsTest, AWindowRunSendsItsRecordTextSourcesAndDoneInOrder) {
    // Only the second piece carries grounding data. Its text still becomes a run:text of its own,
    // and the web entry comes out as run:sources after the last text.
    server.push(sse_response(
        {text_json("Labas "),
         R"({"candidates":[{"content":{"parts":[{"text":"rytas"}]},"groundingMetadata":{"groundingChunks":[{"web":{"title":"LRT","uri":"https://lrt.lt"}}]}}]})"}));
    start_run(app, ModeId::vertimas, "Good morning\n", RunOptions{.direction = "en-lt"}, false,
              std::nullopt);
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    // The start record keeps the order its fields were put in, with runId first, while the other
    // payloads have sorted keys. The time is exactly 0 because it is read from the fake desk's
    // clock, which nothing moves here.
    EXPECT_THAT(
        events(),
        ElementsAre(
            R"(run:start {"runId":1,"mode":"vertimas","name":"Vertimas","hotkey":"Ctrl+Shift+0","original":"Good morning\n","output":"plain","options":{"tone":null,"style":null,"direction":"en-lt","context":null},"server":"Gemini"})",
            R"(run:text {"chunk":"Labas ","runId":1})", R"(run:text {"chunk":"rytas","runId":1})",
            R"(run:sources {"runId":1,"sources":[{"title":"LRT","uri":"https://lrt.lt"}]})",
            R"(run:done {"ms":0,"runId":1})"));
    EXPECT_TRUE(result_shown());
    // The key travels in its header only.
    EXPECT_EQ(server.requests().at(0).header("x-goog-api-key"), kKey);

    // A result window that opens late gets the record and every event again.
    const auto ready = result_ready(*app.state);
    // The record is kept apart from the events, so four are expected: two texts, the sources and
    // the end. Each is a pair of name and payload, the same payload that was sent live.
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->at("start").at("runId"), 1);
    ASSERT_EQ(ready->at("events").size(), 4u);
    EXPECT_EQ(ready->at("events").at(3).dump(), R"(["run:done",{"ms":0,"runId":1}])");
    // Checks that the answer is an ordered object: with sorted keys, "events" would come before
    // "start".
    EXPECT_EQ(ready->begin().key(), "start");
}

// Covers both ways a run loses its place: a cancel naming its id, and a newer start. Neither may
// leave a run:done or run:error behind, since the window would take it for the end of what it
// shows.
TEST_F(RunsTest, CancelledAndSupersededRunsEndSilently) {
    // Each run stalls after its first piece, so it is surely in flight when
    // it is cancelled or superseded.
    test::ScriptedResponse slow = sse_response({text_json("Pradžia")});
    slow.stall = 1500ms;
    // Holds once the given run has sent a piece. The colon before the number and the brace after
    // it make the match exact: id 1 gives "runId":1} at the end, which a payload of run 11 does
    // not have.
    const auto streaming = [&](RunId id) {
        return wait_until([&] {
            for (const auto& e : events())
                if (e.starts_with("run:text ") &&
                    e.ends_with("\"runId\":" + std::to_string(id) + "}"))
                    return true;
            return false;
        });
    };
    server.push(slow);
    start_run(app, ModeId::santrauka, "tekstas", {}, false, std::nullopt);
    ASSERT_TRUE(streaming(1));
    cancel_run(*app.state, 7);  // not the newest: nothing happens
    cancel_run(*app.state, 1);

    // Responses are handed out in the order pushed, so both are queued before the second run
    // starts: the stalling one for run 2, the quick one for run 3.
    server.push(slow);
    server.push(sse_response({text_json("Trečias")}));
    start_run(app, ModeId::santrauka, "antras", {}, false, std::nullopt);
    // Run 2 must have taken the stalling response before run 3 starts, or the third run could be
    // served that one instead.
    ASSERT_TRUE(streaming(2));
    start_run(app, ModeId::santrauka, "trečias", {}, false, std::nullopt);  // supersedes the second
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    // The first ending seen is not enough. The stalled runs are left to finish as well, so that a
    // late ending from run 1 or 2 would show up in the list below.
    settle();
    std::vector<std::string> ends;
    for (const auto& e : events())
        if (e.starts_with("run:done") || e.starts_with("run:error")) ends.push_back(e);
    EXPECT_THAT(ends, ElementsAre(R"(run:done {"ms":0,"runId":3})"));
    EXPECT_EQ(app.state->current_run.get().info->original, "trečias");
}

// The check for a key comes before any call, and its error needs the window even when the mode
// would paste its answer.
TEST_F(RunsTest, NoKeyIsShownInTheWindowAlsoForInlineModes) {
    fakes.credentials.key.reset();
    for (ModeId mode : {ModeId::santrauka, ModeId::istaisyti}) {
        fakes.shell.log.clear();
        // Nothing is waited for here: both events must already be posted when start_run returns,
        // and events() drains the loop before reading.
        start_run(app, mode, "tekstas", {}, mode == ModeId::istaisyti, std::nullopt);
        const auto e = events();
        ASSERT_EQ(e.size(), 2u);
        EXPECT_THAT(e[0], HasSubstr(std::string("\"mode\":\"") + std::string(mode_id_text(mode))));
        std::string expected = kNoKeyError;
        // Replaces the nine characters "runId":1 with the id this pass really got. In the second
        // pass the newest id is 2, so the expected text ends up with "runId":2.
        expected.replace(expected.find("\"runId\":1"), 9,
                         "\"runId\":" + std::to_string(app.state->run_slot.newest()));
        EXPECT_EQ(e[1], "run:error " + expected);
        EXPECT_TRUE(result_shown());
    }
    // Without a key no request may go out for either mode.
    EXPECT_EQ(server.requests().size(), 0u);
}

// Three endings of a call that succeeded but gave no good answer: blank text is an error, a
// cut-off answer in the window is kept with a note, and a cut-off inline answer moves to the
// window.
TEST_F(RunsTest, BlankAndCutOffAnswers) {
    // White space alone counts as no answer, so the run ends in run:error of kind "empty" and not
    // in run:done.
    server.push(sse_response({text_json(" \n ")}));
    start_run(app, ModeId::santrauka, "tekstas", {}, false, std::nullopt);
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    EXPECT_THAT(events().back(), HasSubstr(R"(run:error {"kind":"empty",)"));

    fakes.shell.log.clear();
    // MAX_TOKENS is the API's finish reason for an answer cut at the token limit. The text already
    // sent stays, and the note goes between it and run:done.
    server.push(sse_response({text_json("Ilgas", "MAX_TOKENS")}));
    start_run(app, ModeId::santrauka, "tekstas", {}, false, std::nullopt);
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    EXPECT_THAT(
        events(),
        ElementsAre(
            HasSubstr("run:start"), R"(run:text {"chunk":"Ilgas","runId":2})",
            R"(run:note {"message":"Atsakymas per ilgas ir buvo nukirptas – pažymėk trumpesnę ištrauką.","runId":2})",
            R"(run:done {"ms":0,"runId":2})"));

    // Inline: never pasted, the whole answer in the window instead.
    fakes.shell.log.clear();
    // The two pieces come out as one chunk, "Ištaisyta". An inline run sends nothing while it
    // streams, as it may yet be pasted, so the start and the whole text are sent only once it is
    // known to need the window.
    server.push(sse_response({text_json("Ištai"), text_json("syta", "MAX_TOKENS")}));
    start_run(app, ModeId::istaisyti, "klaida", {}, true, std::nullopt);
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    EXPECT_THAT(events(), ElementsAre(HasSubstr(R"(run:start {"runId":3,"mode":"istaisyti")"),
                                      R"(run:text {"chunk":"Ištaisyta","runId":3})",
                                      HasSubstr("run:note"), R"(run:done {"ms":0,"runId":3})"));
    EXPECT_TRUE(pasted().empty());
    EXPECT_TRUE(result_shown());
}

// Two refusals that the client gets round by asking again: a quota refusal of the search, told to
// the user in a note, and a refused thinking level, remembered for later runs. The requests are
// numbered 0 and 1 for the first run, 2 and 3 for the second, 4 for the third.
TEST_F(RunsTest, SearchFallbackNoteAndTheThinkingModelRemembered) {
    server.push(
        body_response(429, error_json(429, "Quota exceeded for metric: generate_requests_PerDay")));
    server.push(sse_response({text_json("Tiesa.")}));
    start_run(app, ModeId::faktu_patikra, "Žemė apvali.", {}, false, std::nullopt);
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    const auto e = events();
    ASSERT_GE(e.size(), 2u);
    // The note is the last event but one: it follows the answer's text and comes just before
    // run:done.
    EXPECT_EQ(
        e[e.size() - 2],
        R"(run:note {"message":"Patikrinta be paieškos internete (nemokamas raktas paieškos neleidžia) – gali būti netikslu.","runId":1})");

    server.push(
        body_response(400, error_json(400, "The THINKING LEVEL minimal is not supported.")));
    server.push(sse_response({text_json("Gerai")}));
    server.push(sse_response({text_json("Vėl")}));
    fakes.shell.log.clear();
    start_run(app, ModeId::santrauka, "a", {}, false, std::nullopt);
    // The model is remembered when the run ends, not when its last request goes out.
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    // Two runs with one retry each make four. Asking the same before the third run starts shows
    // that the next request, body(4), is that run's first.
    EXPECT_EQ(server.requests().size(), 4u);
    fakes.shell.log.clear();
    start_run(app, ModeId::santrauka, "b", {}, false, std::nullopt);
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    // Request 2 asked with a thinking setting and was refused, request 3 is its retry without one,
    // and request 4 leaves it out from the start because the model was remembered.
    EXPECT_TRUE(body(2).at("generationConfig").contains("thinkingConfig"));
    EXPECT_FALSE(body(3).at("generationConfig").contains("thinkingConfig"));
    EXPECT_FALSE(body(4).at("generationConfig").contains("thinkingConfig"));
}

// The inline path when all goes well: focus back to the run's window, clipboard replaced, paste,
// clipboard restored, and not one event for the result window.
TEST_F(RunsTest, AnInlineAnswerIsPastedTrimmedAndTheClipboardComesBack) {
    fakes.desk.formats = {{"text", "mano"}};
    fakes.desk.foreground_window = ForegroundWindow{0x500000, false};  // the user moved on
    // The pieces are joined and then trimmed at both ends: the blank lines before and the newline
    // after go, while the space at the end of the first piece stays, as it lies inside the text.
    server.push(sse_response({text_json("\n\nIštaisytas "), text_json("tekstas.\n")}));
    start_run(app, ModeId::istaisyti, "Ištaisitas tekstas.", {}, true, WindowHandle{0x400001});
    // Waits for the paste itself. An inline run that succeeds sends no run:done, so waiting for
    // ended() would run into the time limit.
    ASSERT_TRUE(wait_until([&] { return !pasted().empty(); }));
    // The user's clipboard is written back some time after the paste, so the pool has to finish
    // before the formats and the log are compared.
    settle();
    EXPECT_THAT(pasted(), ElementsAre("Ištaisytas tekstas."));
    EXPECT_THAT(events(), IsEmpty());
    EXPECT_FALSE(fakes.shell.exists("result") && fakes.shell.windows.at("result").visible);
    EXPECT_EQ(fakes.desk.formats, (ClipboardFormats{{"text", "mano"}}));
    EXPECT_FALSE(result_ready(*app.state));
    // Focus given back first, then the paste 150 ms later.
    EXPECT_THAT(fakes.desk.log,
                ElementsAre("0 alt up", "0 activate 4194305", "150 write text Ištaisytas tekstas.",
                            "150 paste", "550 write all"));
}

// Each case stops the paste for another reason. The answer must then reach the window untouched
// and the clipboard text must not be pasted anywhere.
TEST_F(RunsTest, InlineFallsBackToTheWindowWithItsNoteOrWithholdsTheMarker) {
    // The note flag tells a paste that failed, which the user is told about, from an answer that
    // was not meant to be pasted at all, which is shown without a word about pasting.
    struct Case {
        const char* name;
        std::optional<WindowHandle> target;
        bool activation_works;
        bool refuse;
        std::string answer;
        bool note;
    };
    for (const Case& c : {
             // The answer in the "elevated target" case starts with a space on purpose: the window
             // gets the text as it came, and only a paste trims it.
             Case{"no target", std::nullopt, true, false, "Gerai.", true},
             Case{"focus not given", 0x400001, false, false, "Gerai.", true},
             Case{"elevated target", 0x400001, true, true, " Gerai.", true},
             Case{"marker", 0x400001, true, false, "ERROR_TEXT_INCOMPATIBLE_WITH_REQUEST", false},
         }) {
        SCOPED_TRACE(c.name);
        fakes.shell.log.clear();
        fakes.desk.locked([&](test::FakeDesk& d) {
            d.activation_works = c.activation_works;
            d.refuse_paste = c.refuse;
            // Another window is in front, so that the paste has to give the focus back and
            // activation_works makes a difference.
            d.foreground_window = ForegroundWindow{0x500000, false};
            return 0;
        });
        server.push(sse_response({text_json(c.answer)}));
        start_run(app, ModeId::istaisyti, "tekstas", {}, true, c.target);
        ASSERT_TRUE(wait_until([&] { return ended(); }));
        const RunId id = app.state->run_slot.newest();
        const std::string run = std::to_string(id);
        // The dump gives the same bytes as the app's payload, with chunk before runId, and escapes
        // the text in the same way.
        std::vector<std::string> expected = {"run:text " +
                                             json{{"chunk", c.answer}, {"runId", id}}.dump()};
        if (c.note)
            expected.push_back(
                R"(run:note {"message":"Įklijuoti nepavyko – rezultatas lange.","runId":)" + run +
                "}");
        // The run's time ends with the answer, before any paste was tried.
        expected.push_back(R"(run:done {"ms":0,"runId":)" + run + "}");
        auto e = events();
        // Checked with ASSERT because front() and begin() below need at least one event.
        ASSERT_FALSE(e.empty());
        EXPECT_THAT(e.front(), HasSubstr(R"("original":"tekstas")"));
        e.erase(e.begin());
        EXPECT_EQ(e, expected);
        EXPECT_TRUE(result_shown());
        EXPECT_TRUE(pasted().empty());
    }
}

// A re-run takes its text from the current record, not from the selection. The mode may be
// changed, and the record then shows the new mode with the old original.
TEST_F(RunsTest, RerunUsesTheCurrentRecordAndAlwaysTheWindow) {
    EXPECT_EQ(app.state->run_slot.newest(), 0u);
    // With no record there is no text to run on. No id may be taken either, hence the look at
    // newest() on both sides.
    rerun(app, std::nullopt, {});  // before any run: nothing
    EXPECT_EQ(app.state->run_slot.newest(), 0u);

    server.push(sse_response({text_json("{}")}));
    start_run(app, ModeId::laisko_analize, "Laiškas", {}, false, std::nullopt);
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    fakes.shell.log.clear();
    server.push(sse_response({text_json("Atsakau.")}));
    // SetUp placed this mode inline, yet the answer must go to the window, where the re-run was
    // asked for. Options left out are null in the record.
    rerun(app, ModeId::istaisyti, RunOptions{.tone = "mandagus", .context = "C"});
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    const auto e = events();
    EXPECT_EQ(
        e.front(),
        R"(run:start {"runId":2,"mode":"istaisyti","name":"Ištaisyti","hotkey":"Ctrl+Shift+8","original":"Laiškas","output":"plain","options":{"tone":"mandagus","style":null,"direction":null,"context":"C"},"server":"Gemini"})");
    EXPECT_EQ(e.back(), R"(run:done {"ms":0,"runId":2})");
    EXPECT_TRUE(pasted().empty());
}

// The menu works on the text captured when it was opened, handed over through the menu selection
// in the state.
TEST_F(RunsTest, MenuPickRunsTheCapturedTextOrReportsNothingSelected) {
    // An empty selection still gives a record with an empty original, so that the window has a run
    // to show the error under. That record has no "server" field, unlike those of runs that make a
    // call.
    app.state->set_menu_selection(std::nullopt);
    menu_pick(app, ModeId::santrauka);
    EXPECT_THAT(
        events(),
        ElementsAre(
            R"(run:start {"runId":1,"mode":"santrauka","name":"Santrauka","hotkey":"Ctrl+Shift+1","original":"","output":"markdown","options":{"tone":null,"style":null,"direction":null,"context":null}})",
            R"(run:error {"kind":"nothing_selected","message":"Pažymėk tekstą pele ir paspausk klavišą dar kartą.","runId":1,"title":"Nepažymėtas tekstas"})"));
    EXPECT_TRUE(result_shown());

    fakes.shell.log.clear();
    app.state->set_menu_selection("Pasirinktas");
    server.push(sse_response({text_json("Gerai")}));
    menu_pick(app, ModeId::vertimas);
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    EXPECT_THAT(events().front(), HasSubstr(R"("original":"Pasirinktas")"));
    // The pick took the selection with it, so a second pick cannot run on the same old text by
    // mistake.
    EXPECT_FALSE(app.state->take_menu_selection());
    EXPECT_THAT(fakes.shell.log, ::testing::Contains("hide menu"));
}

// When the clipboard could not be kept, the capture gives up instead of overwriting it. The error
// has the same kind as an empty selection and differs in its title.
TEST_F(RunsTest, AClipboardThatCouldNotBeKeptIsSaidSo) {
    run_captured(app, ModeId::santrauka, capture::ClipboardNotKept{}, std::nullopt);
    const auto e = events();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_THAT(e.back(), HasSubstr(R"("kind":"nothing_selected")"));
    EXPECT_THAT(e.back(), HasSubstr(R"("title":"Iškarpinė nepaliesta")"));
    EXPECT_TRUE(result_shown());
}

// Follows the ids through two presses. Run 1 streams; the first press takes id 2 and its capture
// fails; the second press takes id 3, and the run begun with the captured text takes id 4.
TEST_F(RunsTest, ModeHotkeyCapturesThenRunsOrReportsAndStopsTheStreamingAnswerAtOnce) {
    test::ScriptedResponse slow = sse_response({text_json("Pradžia")});
    slow.stall = 1500ms;
    server.push(slow);
    start_run(app, ModeId::santrauka, "senas", {}, false, std::nullopt);
    // Two events are the start and the first piece, so the run is in the middle of its answer when
    // the key is pressed.
    ASSERT_TRUE(wait_until([&] { return events().size() == 2; }));

    // The press itself cancels the run, before any capture: even one that
    // finds another capture under way.
    fakes.desk.locked([](test::FakeDesk& d) {
        d.foreground_window = ForegroundWindow{0x600000, false};
        return 0;
    });
    // Holding the lock here plays the part of another capture. The press's worker must be joined
    // before the unlock, or it could find the lock free and capture after all.
    app.state->capture_lock.lock();
    on_mode_hotkey(app, ModeId::vertimas);
    // Read straight after the press returns, before its worker is joined: the new id, and with it
    // the end of run 1, does not wait for the capture.
    EXPECT_EQ(app.state->run_slot.newest(), 2u);
    EXPECT_EQ(app.state->foreign_window.get(), WindowHandle{0x600000});
    fakes.join_workers();  // its capture found the lock taken
    app.state->capture_lock.unlock();

    // The user still holds the hotkey's keys for the first 100 ms of the fake clock. The capture
    // has to wait for them and then succeed.
    fakes.desk.hold_modifiers(0ms, 100ms);
    fakes.desk.program.selection = "Naujas tekstas";
    server.push(sse_response({text_json("Nauja")}));
    on_mode_hotkey(app, ModeId::vertimas);
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    settle();
    const auto e = events();
    // Two events are left from run 1 and three come from run 4. Any more would mean that the
    // stopped run or the busy press had reported something.
    ASSERT_EQ(e.size(), 5u);
    EXPECT_THAT(e[2], HasSubstr(R"(run:start {"runId":4,"mode":"vertimas")"));
    EXPECT_THAT(e[2], HasSubstr(R"("original":"Naujas tekstas")"));
    EXPECT_EQ(e[3], R"(run:text {"chunk":"Nauja","runId":4})");
    EXPECT_EQ(e[4], R"(run:done {"ms":0,"runId":4})");
}

// Three failures in a row: keys not let go, nothing selected, and a capture already under way. The
// first two are the user's to put right and are shown; the third stays silent.
TEST_F(RunsTest, HotkeyCaptureFailuresAreReportedExceptBusy) {
    test::FakePlatform& f = fakes;
    // Ours in front (the result window): the foreign window stays.
    app.state->foreign_window.set(WindowHandle{0x400001});
    f.desk.locked([](test::FakeDesk& d) {
        d.foreground_window = ForegroundWindow{0x700000, true};
        d.program.selection.reset();
        return 0;
    });
    // 900 ms is longer than a capture waits for the keys, so the press ends with the request to
    // let go of them.
    f.desk.hold_modifiers(0ms, 900ms);
    on_mode_hotkey(app, ModeId::santrauka);
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    EXPECT_THAT(events().back(), HasSubstr(R"("title":"Atleisk klavišus")"));
    EXPECT_EQ(app.state->foreign_window.get(), WindowHandle{0x400001});

    f.shell.log.clear();
    // Needs no new script: the first press's wait moved the fake clock on, so the keys now come up
    // in time and the missing selection is what gets reported.
    on_mode_hotkey(app, ModeId::santrauka);
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    EXPECT_THAT(events().back(), HasSubstr(R"("title":"Nepažymėtas tekstas")"));

    f.shell.log.clear();
    app.state->capture_lock.lock();
    on_mode_hotkey(app, ModeId::santrauka);
    // There is no event to wait for when the outcome is silence, so the workers are run to their
    // end. The lock is given back only after that, or the capture might succeed.
    settle();
    app.state->capture_lock.unlock();
    EXPECT_THAT(events(), IsEmpty());
}

// Choosing the tray's entry can give the focus to our own tray window: the
// copy keystroke must still reach the user's window, so the focus goes back
// there first. With the user's window in front, it is the menu hotkey.
TEST_F(RunsTest, TheTraysMenuEntryCopiesFromTheUsersWindowNotOurs) {
    // Finds an action in the desk's log whatever its time: "0 activate 4194305" ends with "
    // activate 4194305". A missing action gives -1, so a log without "copy" also fails the
    // comparison of order below.
    const auto index_of = [](const std::vector<std::string>& log, const std::string& what) {
        for (std::size_t i = 0; i < log.size(); ++i)
            if (log[i].ends_with(" " + what)) return static_cast<int>(i);
        return -1;
    };
    const auto menu_shown = [&] {
        return fakes.shell.exists("menu") && fakes.shell.windows.at("menu").visible;
    };
    fakes.desk.program.selection = "Meniu tekstas";
    app.state->foreign_window.set(WindowHandle{0x400001});
    fakes.desk.foreground_window = ForegroundWindow{0x900001, true};  // our tray window
    on_tray_menu(app);
    ASSERT_TRUE(wait_until(menu_shown));
    EXPECT_EQ(app.state->take_menu_selection(), "Meniu tekstas");
    auto log = fakes.desk.locked([](test::FakeDesk& d) { return d.log; });
    const int activated = index_of(log, "activate " + std::to_string(0x400001));
    ASSERT_GE(activated, 0) << ::testing::PrintToString(log);
    EXPECT_LT(activated, index_of(log, "copy")) << ::testing::PrintToString(log);

    // The first opening has to be over and its menu hidden, or menu_shown would hold at once and
    // the second wait would prove nothing.
    fakes.join_workers();
    hide_window(fakes.shell, window::menu);
    fakes.desk.locked([](test::FakeDesk& d) {
        d.log.clear();
        d.foreground_window = ForegroundWindow{0x400002, false};
    });
    on_tray_menu(app);
    ASSERT_TRUE(wait_until(menu_shown));
    log = fakes.desk.locked([](test::FakeDesk& d) { return d.log; });
    // The user's window is already in front, so no focus is given back, and that window becomes
    // the remembered one.
    EXPECT_EQ(index_of(log, "activate " + std::to_string(0x400001)), -1)
        << ::testing::PrintToString(log);
    EXPECT_EQ(app.state->foreign_window.get(), WindowHandle{0x400002});
}

// Opening the menu captures first and shows afterwards, so the selection is already there when the
// window appears. It is not a run: no id is taken, and an answer still streaming would not be
// stopped.
TEST_F(RunsTest, MenuHotkeyCapturesIntoTheSelectionThenOpensTheMenu) {
    fakes.desk.program.selection = "Meniu tekstas";
    on_menu_hotkey(app);
    ASSERT_TRUE(wait_until(
        [&] { return fakes.shell.exists("menu") && fakes.shell.windows.at("menu").visible; }));
    EXPECT_EQ(app.state->take_menu_selection(), "Meniu tekstas");
    EXPECT_THAT(fakes.shell.log, ::testing::Contains("emit menu menu:open null"));
    EXPECT_EQ(app.state->run_slot.newest(), 0u);  // no run touched

    // Paused: nothing at all.
    app.state->paused = true;
    fakes.shell.log.clear();
    on_menu_hotkey(app);
    on_mode_hotkey(app, ModeId::santrauka);
    settle();
    EXPECT_THAT(fakes.shell.log, IsEmpty());
}

// Both ways in open the same menu, but with the payload {"ask":true} where the plain menu hotkey
// sends null.
TEST_F(RunsTest, TheTypedInstructionsHotkeyAndLaunchOpenTheMenuForTheField) {
    // Must come before register_hotkeys, which reads the hotkeys from the settings. Its empty
    // result means that none failed.
    app.state->with_settings([](Settings& s) { s.ask_hotkey = "Ctrl+Alt+K"; });
    EXPECT_TRUE(register_hotkeys(app).empty());
    EXPECT_THAT(fakes.hotkeys.texts(), ::testing::Contains("Ctrl+Alt+K"));
    fakes.desk.program.selection = "Meniu tekstas";
    ASSERT_TRUE(fakes.hotkeys.press("Ctrl+Alt+K"));
    ASSERT_TRUE(wait_until(
        [&] { return fakes.shell.exists("menu") && fakes.shell.windows.at("menu").visible; }));
    EXPECT_EQ(app.state->take_menu_selection(), "Meniu tekstas");
    EXPECT_THAT(fakes.shell.log, ::testing::Contains(R"(emit menu menu:open {"ask":true})"));

    // `pelkora --ask` from a desktop's own shortcut asks the same.
    fakes.shell.log.clear();
    on_launch_request_line(app, "--ask");
    // Waits for the message and not for the window, which is still visible from the hotkey. The
    // log was cleared, so a count of one is this launch's own.
    EXPECT_TRUE(wait_until([&] {
        return std::ranges::count(fakes.shell.log, R"(emit menu menu:open {"ask":true})") == 1;
    }));
}

// The button in the result window. Its target is the window the shown run started from, kept with
// the run, and not the one remembered from the latest press.
TEST_F(RunsTest, PasteResultPastesIntoItsRunsWindowOrBringsTheWindowBackWithItsNote) {
    server.push(sse_response({text_json("x")}));
    start_run(app, ModeId::santrauka, "t", {}, false, WindowHandle{0x400001});
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    // A press elsewhere since then does not move the run's paste.
    app.state->foreign_window.set(WindowHandle{0x500000});
    fakes.shell.log.clear();
    EXPECT_TRUE(paste_result(app, "  atsakymas  "));
    // The text is not trimmed here, unlike an inline answer. It can be read without waiting
    // because paste_result returns only when the paste is over.
    EXPECT_THAT(pasted(), ElementsAre("  atsakymas  "));  // as the view sent it
    EXPECT_THAT(fakes.desk.log, ::testing::Contains("0 activate 4194305"));
    fakes.loop.drain();
    EXPECT_THAT(fakes.shell.log, ::testing::Contains("hide result"));

    // With no window in front and activation failing, the focus cannot reach the target. The
    // result window was hidden for the paste, so it has to come back with a note saying how to
    // copy by hand.
    fakes.desk.locked([](test::FakeDesk& d) {
        d.activation_works = false;
        d.foreground_window.reset();  // the program was closed
        return 0;
    });
    EXPECT_FALSE(paste_result(app, "atsakymas"));
    EXPECT_EQ(
        events().back(),
        R"(run:note {"message":"Įklijuoti nepavyko – nukopijuok rezultatą mygtuku „Kopijuoti“.","runId":1})");
    EXPECT_TRUE(result_shown());
}

// Two cases without a current record that must end differently: before any run there is no target,
// while after an inline run began the earlier answer still has one.
TEST_F(RunsTest, PasteResultWithNoCurrentRun) {
    // Before any run there is nothing to paste for, wherever the user was.
    app.state->foreign_window.set(WindowHandle{0x400001});
    EXPECT_FALSE(paste_result(app, "atsakymas"));
    EXPECT_TRUE(pasted().empty());
    EXPECT_THAT(events(), IsEmpty());  // no record: no note
    EXPECT_TRUE(result_shown());

    // An inline run clears the record, but the window still shows the earlier
    // answer, which goes back where its text came from.
    server.push(sse_response({text_json("Langas")}));
    start_run(app, ModeId::santrauka, "t", {}, false, WindowHandle{0x400001});
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    test::ScriptedResponse slow = sse_response({text_json("Vietoje")});
    // Holds back the inline answer long enough for the button's paste to go first. Without it the
    // two pastes could come in either order.
    slow.head_delay = 300ms;
    server.push(slow);
    start_run(app, ModeId::istaisyti, "klaida", {}, true, WindowHandle{0x500000});
    // The inline run has cleared the record, which shows that the next paste finds its target
    // elsewhere.
    EXPECT_FALSE(result_ready(*app.state));
    EXPECT_TRUE(paste_result(app, "Langas"));
    ASSERT_TRUE(wait_until([&] { return pasted().size() == 2; }));
    settle();
    EXPECT_THAT(pasted(), ElementsAre("Langas", "Vietoje"));
    std::vector<std::string> activated;
    for (const auto& line : fakes.desk.log)
        if (line.find(" activate ") != std::string::npos)
            activated.push_back(line.substr(line.find("activate")));
    // 4194305 is 0x400001, the window run's target, and 5242880 is 0x500000, the inline run's:
    // neither paste took the other's.
    EXPECT_THAT(activated, ElementsAre("activate 4194305", "activate 5242880"));
}

// An inline run can lose its place as late as in the wait before its paste. It must then neither
// paste nor fall back, since the window now belongs to the newer run.
TEST_F(RunsTest, ASupersededInlineRunLeavesTheWindowToTheNewerRun) {
    struct Case {
        const char* name;
        std::function<void()> newer;       // begun while the inline run's paste waits
        std::optional<std::string> shown;  // the record the window is left with
    };
    for (const Case& c : {
             Case{"a window run",
                  [&] {
                      server.push(sse_response({text_json("B atsakymas")}));
                      start_run(app, ModeId::santrauka, "B", {}, false, std::nullopt);
                  },
                  "B"},
             Case{"a press whose capture finds the lock taken",
                  [&] {
                      // The press takes a new id but never gets as far as a run of its own. The
                      // worker is joined while the test still holds the lock, so its capture
                      // surely finds it taken.
                      on_mode_hotkey(app, ModeId::vertimas);
                      fakes.join_workers();
                  },
                  std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        fakes.shell.log.clear();
        // The inline run's paste gives the focus back, then waits for the
        // capture lock; its key wait will fail, so it would fall back to the window.
        const auto t = fakes.desk.elapsed();
        // Set by the desk's script from another thread, hence atomic. It turns true 150 ms after
        // the start on the fake clock, when the wait after giving the focus back is over.
        std::atomic<bool> waiting = false;
        fakes.desk.at(t + 150ms, [&] { waiting = true; });
        // Far longer than a paste waits for the keys, so run A could not paste even if it tried.
        // That leaves the fallback to the window as the thing to rule out.
        fakes.desk.hold_modifiers(t, t + 5000ms);
        app.state->capture_lock.lock();
        server.push(sse_response({text_json("A atsakymas")}));
        start_run(app, ModeId::istaisyti, "A", {}, true, WindowHandle{0x400001});
        const RunId a = app.state->run_slot.newest();
        ASSERT_TRUE(wait_until([&] { return waiting.load(); }));

        c.newer();
        app.state->capture_lock.unlock();
        // One task thread: this runs once both runs' tasks have ended.
        std::promise<void> idle;
        fakes.tasks->run([&] { idle.set_value(); });
        idle.get_future().wait();
        // Parsing starts at the space after the event's name, which JSON allows in front. No event
        // at all may carry run A's id, not even its start.
        for (const auto& e : events())
            EXPECT_NE(json::parse(e.substr(e.find(' '))).at("runId"), a) << e;
        const auto ready = result_ready(*app.state);
        ASSERT_EQ(ready.has_value(), c.shown.has_value());
        if (ready) EXPECT_EQ(ready->at("start").at("original"), *c.shown);
        EXPECT_TRUE(pasted().empty());
    }
}

// Two threads may take their ids in one order and publish in the other. Publishing checks the id
// against the newest and returns false for the older one, which then neither replaces the record
// nor sends an event.
TEST_F(RunsTest, TwoStartsPublishingOutOfOrderLeaveTheNewerRecord) {
    const RunId older = begin_run(*app.state).id;
    const RunId newer = begin_run(*app.state).id;
    EXPECT_TRUE(publish_run_start(app, newer, ModeId::santrauka, "naujas", {}, std::nullopt));
    EXPECT_FALSE(publish_run_start(app, older, ModeId::santrauka, "senas", {}, std::nullopt));
    EXPECT_EQ(result_ready(*app.state)->at("start").at("original"), "naujas");
    EXPECT_THAT(events(), ElementsAre(HasSubstr(R"("original":"naujas")")));
}

// The target is fixed when the run's hotkey is pressed. The remembered window moves on with the
// next press, so reading it at paste time would put the answer into the wrong program.
TEST_F(RunsTest, AnInlineAnswerGoesToTheWindowItsRunStartedIn) {
    fakes.desk.program.selection = "Ištaisitas";
    test::ScriptedResponse slow = sse_response({text_json("Ištaisytas")});
    slow.head_delay = 1500ms;
    server.push(slow);
    on_mode_hotkey(app, ModeId::istaisyti);
    // Once the request has arrived, the capture is over and the run has its target. Moving the
    // focus any earlier could change what was captured.
    ASSERT_TRUE(server.wait_for_requests(1, 20s));

    // While the answer is on its way the user opens the menu over another window.
    fakes.desk.locked([](test::FakeDesk& d) {
        d.foreground_window = ForegroundWindow{0x500000, false};
        return 0;
    });
    on_menu_hotkey(app);
    fakes.join_workers();
    EXPECT_EQ(app.state->foreign_window.get(), WindowHandle{0x500000});

    ASSERT_TRUE(wait_until([&] { return !pasted().empty(); }));
    settle();
    EXPECT_THAT(pasted(), ElementsAre("Ištaisytas"));
    std::vector<std::string> activated;
    for (const auto& line : fakes.desk.log)
        if (line.find(" activate ") != std::string::npos)
            activated.push_back(line.substr(line.find("activate")));
    EXPECT_THAT(activated, ElementsAre("activate 4194305"));
}

// A target that was fine when the paste began may no longer be so after the wait for the keys. A
// check made only at the start would send the keystroke to the wrong window.
TEST_F(RunsTest, APasteLooksAtItsTargetAgainRightBeforeTheKeys) {
    struct Case {
        const char* name;
        std::function<void(test::FakeDesk&)> meanwhile;  // while the paste waits for the keys
    };
    for (const Case& c : {
             Case{"the focus moved",
                  [](test::FakeDesk& d) {
                      d.foreground_window = ForegroundWindow{0x500000, false};
                  }},
             Case{"the target now refused", [](test::FakeDesk& d) { d.refuse_paste = true; }},
         }) {
        SCOPED_TRACE(c.name);
        fakes.shell.log.clear();
        // The fake clock runs on from case to case, so the script's times are counted from here
        // and not from 0.
        const auto t = fakes.desk.elapsed();
        fakes.desk.locked([&](test::FakeDesk& d) {
            d.foreground_window = ForegroundWindow{0x400001, false};
            d.refuse_paste = false;
            d.formats = {{"text", "mano"}};
            d.log.clear();
            return 0;
        });
        // The focus comes back at once; the keys are let go only 400 ms later.
        fakes.desk.hold_modifiers(t, t + 400ms);
        // Falls between the first look at the target, which passes, and the release of the keys at
        // t + 400 ms, so only a second look can notice the change.
        fakes.desk.at(t + 300ms, [&] { c.meanwhile(fakes.desk); });
        server.push(sse_response({text_json("Gerai.")}));
        start_run(app, ModeId::istaisyti, "tekstas", {}, true, WindowHandle{0x400001});
        ASSERT_TRUE(wait_until([&] { return ended(); }));
        const std::string run = std::to_string(app.state->run_slot.newest());
        EXPECT_THAT(
            events(),
            ElementsAre(HasSubstr("run:start"), HasSubstr("run:text"),
                        R"(run:note {"message":"Įklijuoti nepavyko – rezultatas lange.","runId":)" +
                            run + "}",
                        HasSubstr("run:done")));
        EXPECT_TRUE(pasted().empty());
        const auto log = fakes.desk.locked([](test::FakeDesk& d) { return d.log; });
        // The second look must also come before the answer is put on the clipboard; otherwise the
        // user's own content would have been replaced for a paste that does not happen.
        for (const auto& line : log)
            EXPECT_THAT(line, ::testing::Not(HasSubstr("write"))) << "the clipboard was touched";
        EXPECT_EQ(fakes.desk.formats, (ClipboardFormats{{"text", "mano"}}));
    }
}

TEST_F(RunsTest, AnEventIsKeptForResultReadyOnlyOnceItIsSent) {
    // The test's thread is the event loop: result_ready is served there,
    // between the task's emit and the posted send.
    const RunId id = begin_run(*app.state).id;
    ASSERT_TRUE(publish_run_start(app, id, ModeId::santrauka, "t", {}, std::nullopt));
    // Sends the start now, so that from here on only the text event is still waiting in the loop.
    fakes.loop.drain();
    emit_run_event(app, run_event::text, text_payload("Labas", id));
    const auto before = result_ready(*app.state);
    ASSERT_TRUE(before);
    const std::size_t replayed = before->at("events").size();
    std::size_t live = 0;
    for (const auto& e : events())
        if (e.starts_with("run:text ")) ++live;
    // The piece must reach the page exactly once, either replayed or live. Kept already at the
    // emit, it would be counted in both, 1 + 1; kept when sent, it gives 0 + 1.
    EXPECT_EQ(replayed + live, 1u) << "the page would show the piece twice";
    EXPECT_EQ(result_ready(*app.state)->at("events").size(), 1u);
}

// What a window that opens late is given at three moments: in the middle of a stream, just after a
// newer window run began, and after an inline run began.
TEST_F(RunsTest, ResultReadyDuringAStreamAndAfterANewerRunBegan) {
    test::ScriptedResponse slow = sse_response({text_json("Pradžia")});
    slow.stall = 1500ms;
    server.push(slow);
    start_run(app, ModeId::santrauka, "pirmas", {}, false, std::nullopt);
    ASSERT_TRUE(wait_until([&] { return events().size() == 2; }));
    auto ready = result_ready(*app.state);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->at("start").at("original"), "pirmas");
    EXPECT_EQ(ready->at("events").dump(), R"([["run:text",{"chunk":"Pradžia","runId":1}]])");

    // A newer window run: its record, and none of the older run's events.
    server.push(slow);
    start_run(app, ModeId::vertimas, "antras", {}, false, std::nullopt);
    // Asked right after the start, before the new run's first piece. The list must be empty, not
    // still hold run 1's text under run 2's record.
    ready = result_ready(*app.state);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->at("start").at("runId"), 2);
    EXPECT_EQ(ready->at("events"), nlohmann::ordered_json::array());
    ASSERT_TRUE(wait_until([&] { return result_ready(*app.state)->at("events").size() == 1; }));
    EXPECT_EQ(result_ready(*app.state)->at("events").at(0).at(1).at("runId"), 2);

    // A newer inline run: the window is not its, so nothing to catch up on.
    server.push(sse_response({text_json("Trečias")}));
    start_run(app, ModeId::istaisyti, "trečias", {}, true, WindowHandle{0x400001});
    EXPECT_FALSE(result_ready(*app.state));
}

// Whether a model takes a thinking level does not depend on the user still wanting the answer.
// Forgetting it would cost the next run a refused request again.
TEST_F(RunsTest, AThinkingRefusalIsRememberedAlsoWhenTheRunEndsUnwanted) {
    struct Case {
        const char* name;
        bool cancel;  // else superseded by a newer run
    };
    for (const Case& c : {Case{"cancelled", true}, Case{"superseded", false}}) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, or the second would find the model remembered from the first and
        // would not be refused at all.
        app.state->no_thinking_models.set({});
        const std::size_t asked = server.requests().size();
        server.push(
            body_response(400, error_json(400, "The THINKING LEVEL minimal is not supported.")));
        test::ScriptedResponse slow = sse_response({text_json("Pradžia")});
        slow.stall = 3000ms;
        server.push(slow);
        start_run(app, ModeId::santrauka, "a", {}, false, std::nullopt);
        // Counted from the requests made so far: one is the refused request, the next its retry.
        ASSERT_TRUE(server.wait_for_requests(asked + 2, 20s));  // the retry without thinking
        ASSERT_TRUE(wait_until([&] { return events().back().starts_with("run:text"); }));
        if (c.cancel) {
            cancel_run(*app.state, app.state->run_slot.newest());
        } else {
            server.push(sse_response({text_json("Kitas")}));
            start_run(app, ModeId::santrauka, "b", {}, false, std::nullopt);
        }
        // One task thread: this runs once the unwanted run's task has ended.
        std::promise<void> idle;
        fakes.tasks->run([&] { idle.set_value(); });
        idle.get_future().wait();
        EXPECT_TRUE(app.state->no_thinking_models.get().contains("gemini-test"));
    }
}

// The inline run had sent nothing yet, so its start is published together with the error, and the
// window has a record to show it under.
TEST_F(RunsTest, AnInlineRunWhoseCallFailsShowsTheErrorAndPastesNothing) {
    server.push(body_response(500, R"({"error": {"code": 500, "status": "INTERNAL"}})"));
    start_run(app, ModeId::istaisyti, "tekstas", {}, true, WindowHandle{0x400001});
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    settle();
    EXPECT_THAT(events(), ElementsAre(HasSubstr(R"(run:start {"runId":1,"mode":"istaisyti")"),
                                      HasSubstr(R"(run:error {"kind":)")));
    EXPECT_TRUE(result_shown());
    EXPECT_TRUE(pasted().empty());
    // The one event kept is the error; the start is not counted among the events.
    EXPECT_EQ(result_ready(*app.state)->at("events").size(), 1u);
}

TEST_F(RunsTest, CancelThroughTheCommandTableStopsOnlyTheNewestRun) {
    // Goes through the same entry as the result window's own command. The box is shared with the
    // reply, because the command owns and may destroy the reply before the box is read.
    const auto cancel = [&](RunId id) {
        auto out = std::make_shared<test::SettledBox>();
        handle_command(app, CommandCall{"result", "cancel", json{{"runId", id}}},
                       std::make_unique<test::CapturingReply>(out));
        return out->now();
    };
    // The task pool has one thread, so this job runs only after the tasks queued before it have
    // ended, and whatever they had to send is posted by then.
    const auto idle = [&] {
        std::promise<void> done;
        fakes.tasks->run([&] { done.set_value(); });
        done.get_future().wait();
    };
    // Left alone, this stream would end in an error when its server hangs up.
    test::ScriptedResponse stalled = sse_response({text_json("Pradžia")});
    stalled.stall = 1500ms;
    server.push(stalled);
    start_run(app, ModeId::santrauka, "pirmas", {}, false, std::nullopt);
    ASSERT_TRUE(wait_until([&] { return events().size() == 2; }));
    EXPECT_EQ(cancel(1).value, json(nullptr));
    idle();
    EXPECT_FALSE(ended());

    // The first run's id no longer stops anything.
    test::ScriptedResponse slow = sse_response({text_json("Antras "), text_json("galas")});
    // Delays only the second piece, so the run is still streaming when the cancel with the old id
    // arrives.
    slow.body.at(1).delay = 300ms;
    server.push(slow);
    start_run(app, ModeId::santrauka, "antras", {}, false, std::nullopt);
    // Four events in all: the start and first piece of run 1, then the same of run 2.
    ASSERT_TRUE(wait_until([&] { return events().size() == 4; }));
    // A cancel for a run that is no longer the newest is answered with null like any other. The
    // window cannot know that a newer run has begun, so this is not an error.
    EXPECT_EQ(cancel(1).value, json(nullptr));
    idle();
    EXPECT_EQ(events().back(), R"(run:done {"ms":0,"runId":2})");
}

// Placed to be reviewed: the answer goes to the window, whose record says so,
// and nothing is pasted until the user has taken or left the changes.
TEST_F(RunsTest, AReviewedModeRunsInTheWindowAndItsRecordSaysSo) {
    // Works on a copy and puts it back as a whole, after SetUp and before the run reads the mode's
    // place.
    Settings settings = app.state->settings();
    settings.modes[ModeId::perrasyti].place = Place::review;
    app.state->replace_settings(settings);
    server.push(sse_response({text_json("Prašome atsiųsti.")}));
    run_captured(app, ModeId::perrasyti, capture::Text{"Atsiųskit."}, WindowHandle{0x400001});
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    EXPECT_THAT(
        events(),
        ElementsAre(
            R"(run:start {"runId":1,"mode":"perrasyti","name":"Perrašyti","hotkey":"Ctrl+Shift+9","original":"Atsiųskit.","output":"plain","options":{"tone":null,"style":null,"direction":null,"context":null},"review":true,"server":"Gemini"})",
            R"(run:text {"chunk":"Prašome atsiųsti.","runId":1})",
            R"(run:done {"ms":0,"runId":1})"));
    EXPECT_TRUE(result_shown());
    settle();
    EXPECT_THAT(pasted(), IsEmpty());
}

// The time shown is that of the call. It is taken when the answer is complete, so tries at pasting
// must not add to it.
TEST_F(RunsTest, ARunsTimeIsTheCallsWhateverThePasteTakes) {
    struct Case {
        const char* name;
        bool inline_place;
    };
    for (const Case& c : {Case{"window", false}, Case{"inline, fallen back", true}}) {
        SCOPED_TRACE(c.name);
        fakes.shell.log.clear();
        fakes.desk.locked([](test::FakeDesk& d) {
            d.activation_works = false;  // the paste tries for 150 ms, then falls back
            d.foreground_window = ForegroundWindow{0x500000, false};
            return 0;
        });
        const std::size_t asked = server.requests().size();
        test::ScriptedResponse slow = sse_response({text_json("Gerai.")});
        // Real time, in which the request has arrived but the answer has not, so the fake clock
        // can be moved while the call is surely under way.
        slow.head_delay = 300ms;
        server.push(slow);
        start_run(app, ModeId::istaisyti, "tekstas", {}, c.inline_place, WindowHandle{0x400001});
        ASSERT_TRUE(server.wait_for_requests(asked + 1, 20s));
        fakes.desk.clock.sleep_for(1234ms);  // the call takes 1.234 s on the run's clock
        ASSERT_TRUE(wait_until([&] { return ended(); }));
        // In the inline case the paste spends another 150 ms on the fake clock before it falls
        // back. Timed at the end of the task, the run would report 1384.
        EXPECT_THAT(events().back(), HasSubstr(R"(run:done {"ms":1234,)"));
    }
}

// A paste that its pool drops as it shuts down (the program quitting while
// an inline answer comes in) must end the run's task too: otherwise that
// task waits for ever and the task pool can never be stopped.
TEST_F(RunsTest, APasteDroppedByItsShuttingDownPoolEndsTheRunsTask) {
    // The blocking pool busy with other work, then told to stop: from then on
    // it drops whatever it is handed.
    std::promise<void> busy, release;
    // Shared so that the pool's task can hold its own copy of the future.
    std::shared_future<void> released = release.get_future().share();
    fakes.blocking->run([&busy, released] {
        busy.set_value();
        released.wait();
    });
    busy.get_future().wait();
    // On a thread of its own because destroying the pool waits for the busy task, which ends only
    // when the test releases it.
    std::thread stopping([&] { fakes.blocking.reset(); });
    {
        // A probe is dropped unrun, breaking its promise, once the pool is
        // stopping (at once, or when the pool clears its queue).
        auto probe = std::make_shared<std::promise<void>>();
        auto ran = probe->get_future();
        fakes.blocking->run([probe] { probe->set_value(); });
        // Leaves the task's copy as the last owner. When the pool drops the task, the promise is
        // destroyed unset and get() throws; should the task run instead, get() returns and the
        // check fails.
        probe.reset();
        EXPECT_THROW(ran.get(), std::future_error);
    }

    server.push(sse_response({text_json("Ištaisytas tekstas.")}));
    start_run(app, ModeId::istaisyti, "Ištaisitas tekstas.", {}, true, WindowHandle{0x400001});
    std::promise<void> after_run;
    auto run_over = after_run.get_future();
    fakes.tasks->run([&after_run] { after_run.set_value(); });  // queued behind the run's task
    // A time limit instead of a plain wait, so that a run's task that hangs becomes a reported
    // failure.
    const bool ended = run_over.wait_for(20s) == std::future_status::ready;
    // Done whatever the outcome: the busy task has to end before the stopping thread can be
    // joined.
    release.set_value();
    stopping.join();
    if (!ended) {
        // The task pool cannot be stopped now: end here rather than hang.
        ADD_FAILURE() << "the run's task still waits for the dropped paste";
        // _Exit runs no destructors and does not flush the streams, so the failure just added has
        // to be written out first.
        std::fflush(nullptr);
        std::_Exit(1);
    }
    EXPECT_THAT(pasted(), IsEmpty());
    fakes.blocking.emplace(1);  // for the teardown
}

// The lock is shared by captures and pastes, and one that finds it taken gives up or waits. An
// ending that forgot to free it would block every later press, so each outcome is tried on its
// own.
TEST_F(RunsTest, TheCaptureLockIsFreeAfterEveryCaptureAndPasteEnding) {
    const auto lock_free = [&] {
        if (!app.state->capture_lock.try_lock()) return false;
        app.state->capture_lock.unlock();
        return true;
    };
    struct CaptureCase {
        const char* name;
        std::optional<std::string> selection;
        bool keys_held;
        CaptureResult expected;
    };
    for (const CaptureCase& c : {
             CaptureCase{"text", "Tekstas", false, capture::Text{"Tekstas"}},
             CaptureCase{"nothing selected", std::nullopt, false, capture::NothingSelected{}},
             CaptureCase{"white space", "  \n", false, capture::NothingSelected{}},
             CaptureCase{"keys held", "Tekstas", true, capture::KeysHeld{}},
         }) {
        SCOPED_TRACE(c.name);
        const auto t = fakes.desk.elapsed();
        fakes.desk.locked([&](test::FakeDesk& d) {
            d.program.selection = c.selection;
            d.copies_sent = 0;
            return 0;
        });
        // 900 ms outlasts the capture's wait for the keys, so the text that is selected is not
        // copied.
        if (c.keys_held) fakes.desk.hold_modifiers(t, t + 900ms);
        EXPECT_EQ(capture_selection(capture_io(app)), c.expected);
        EXPECT_TRUE(lock_free());
    }

    struct PasteCase {
        const char* name;
        std::function<void(test::FakeDesk&, std::chrono::milliseconds now)> script;
        PasteOutcome expected;
    };
    using ms = std::chrono::milliseconds;
    for (const PasteCase& c : {
             PasteCase{"pasted", [](test::FakeDesk&, ms) {}, PasteOutcome::pasted},
             PasteCase{"refused",
                       [](test::FakeDesk&d, ms) {
                           d.locked([](test::FakeDesk& l) { return l.refuse_paste = true; });
                       },
                       PasteOutcome::refused},
             PasteCase{"keys held", [](test::FakeDesk&d, ms t) { d.hold_modifiers(t, t + 900ms); },
                       PasteOutcome::keys_held},
             PasteCase{"focus moved",
                       [](test::FakeDesk&d, ms t) {
                           // The keys are held until t + 200 ms and the focus moves at t + 100 ms,
                           // during the wait. The outcome is then that the target moved, not that
                           // the keys were held.
                           d.hold_modifiers(t, t + 200ms);
                           d.at(t + 100ms, [&d] {
                               d.foreground_window = ForegroundWindow{0x500000, false};
                           });
                       },
                       PasteOutcome::moved},
         }) {
        SCOPED_TRACE(c.name);
        // Undoes what the case before left behind, such as the refusal or the moved focus, before
        // this case's script is set up.
        fakes.desk.locked([&](test::FakeDesk& d) {
            d.refuse_paste = false;
            d.foreground_window = ForegroundWindow{0x400001, false};
            return 0;
        });
        c.script(fakes.desk, fakes.desk.elapsed());
        EXPECT_EQ(paste_text(capture_io(app), fakes.desk.focus, "x"), c.expected);
        EXPECT_TRUE(lock_free());
    }
}

// The user's own modes take the same paths as the built-in ones.
class OwnModeRunsTest : public RunsTest {
protected:
    // The base goes first because it makes the state whose settings are changed here. The three
    // modes differ where it matters: one for the window, one inline, and one switched off, whose
    // hotkey must not be registered.
    void SetUp() override {
        RunsTest::SetUp();
        Settings settings = app.state->settings();
        settings.own_modes = {
            OwnMode{"ticket", "Į užduotį", "", "Turn the text into a ticket.", Place::window,
                    "Ctrl+Alt+T", true},
            OwnMode{"formal", "Savivaldybei", "", "Make it formal.", Place::inline_, "Ctrl+Alt+F",
                    true},
            OwnMode{"off", "Išjungtas", "", "x", Place::window, "Ctrl+Alt+O", false},
        };
        app.state->replace_settings(settings);
    }
};

// Follows an own mode from its registered hotkey through the request it sends to its record, and
// then through a re-run.
TEST_F(OwnModeRunsTest, ItsHotkeyRunsItsInstructionOnTheSelectionInTheWindow) {
    EXPECT_THAT(register_hotkeys(app), IsEmpty());
    EXPECT_THAT(fakes.hotkeys.texts(), ::testing::IsSupersetOf({"Ctrl+Alt+T", "Ctrl+Alt+F"}));
    EXPECT_THAT(fakes.hotkeys.texts(), ::testing::Not(::testing::Contains("Ctrl+Alt+O")));

    fakes.desk.program.selection = "Spausdintuvas neveikia.";
    server.push(sse_response({text_json("**Užduotis**")}));
    ASSERT_TRUE(fakes.hotkeys.press("Ctrl+Alt+T"));
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    const json sent = body(0);
    EXPECT_EQ(sent.at("systemInstruction").at("parts").at(0).at("text"),
              compose_own_instruction(app.state->settings().own_modes[0], AnswerLanguage::lt));
    // The selection travels in the user's part of the request under "Text:", apart from the mode's
    // instruction, which goes into the system part.
    EXPECT_EQ(sent.at("contents").at(0).at("parts").at(0).at("text"),
              "Text:\nSpausdintuvas neveikia.");
    EXPECT_FALSE(sent.contains("tools"));
    EXPECT_THAT(
        events().front(),
        HasSubstr(
            R"("mode":"ticket","name":"Į užduotį","hotkey":"Ctrl+Alt+T","original":"Spausdintuvas neveikia.","output":"markdown")"));

    // A re-run keeps the mode; tone and style mean nothing to it.
    server.push(sse_response({text_json("Vėl")}));
    fakes.shell.log.clear();
    // The options must change nothing in the request: the text sent is the same as the first time.
    rerun(app, std::nullopt, RunOptions{.tone = "trumpas", .style = "trumpiau"});
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    EXPECT_EQ(body(1).at("contents").at(0).at("parts").at(0).at("text"),
              "Text:\nSpausdintuvas neveikia.");
}

TEST_F(OwnModeRunsTest, AnInlineOwnModePastesItsAnswerBack) {
    fakes.desk.program.selection = "labas, ka veiki";
    server.push(sse_response({text_json("Laba diena.")}));
    // Called with the mode's id and not through a registered key, so this works without
    // register_hotkeys. The mode's inline place then comes from the settings.
    on_mode_hotkey(app, ModeRef::own("formal"));
    ASSERT_TRUE(wait_until([&] { return !pasted().empty(); }));
    settle();
    EXPECT_THAT(pasted(), ElementsAre("Laba diena."));
    EXPECT_THAT(body(0).at("systemInstruction").at("parts").at(0).at("text").get<std::string>(),
                HasSubstr("Make it formal.\n"));
}

TEST_F(OwnModeRunsTest, AClashIsReportedAndAModeThatIsGoneRunsNothing) {
    Settings settings = app.state->settings();
    // Gives the own mode a key that a built-in one already has. The built-in mode keeps it, and
    // the failure names the key and its holder.
    settings.own_modes[0].hotkey = settings.modes[ModeId::santrauka].hotkey;
    app.state->replace_settings(settings);
    EXPECT_THAT(
        register_hotkeys(app),
        ElementsAre(HotkeyFailure{"Ctrl+Shift+1", "already held by mode santrauka", "santrauka"}));

    // The mode may have been deleted while its hotkey or menu entry was still there. An unknown id
    // must be passed over without a call.
    on_mode_hotkey(app, ModeRef::own("gone"));
    menu_pick(app, ModeRef::own("gone"));
    settle();
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace pelkora
