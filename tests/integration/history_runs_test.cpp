// What finished runs leave in the history, through the real run path, the
// chat-completions stand-in over real sockets and the SQLite file, and the
// views' history commands on it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

#include "app/picture_runs.hpp"
#include "app/runs.hpp"
#include "app/tray_menu.hpp"
#include "app/windows.hpp"
#include "commands/dispatch.hpp"
#include "commands/history_commands.hpp"
#include "fakes/chat_stand_in.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/files.hpp"
#include "gemini/curl/curl_transport.hpp"
#include "history/sqlite/sqlite_history.hpp"
#include "integration/run_events.hpp"

namespace pelkora {
namespace {

namespace fs = std::filesystem;
using test::chat_base;
using test::chat_response;
using test::delta_json;
using ::testing::HasSubstr;
using json = nlohmann::json;

// Runs go through the real command handlers, History, SQLite file and curl transport, while the
// desktop side is a fake and the model is a scripted local server. A test pushes one scripted
// response per request it expects, starts a run, then reads the result through the same commands
// the windows use. Run ids count up from 1 within a test, and opening a kept entry uses up ids
// too, so the ids written in the assertions depend on the order of the steps.
class HistoryRunsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "pelkora-history-runs-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in tmpl itself, so tmpl holds the real directory name only
        // after this call. Each test gets a directory of its own and starts without a history
        // file.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        Settings settings = default_settings();
        settings.modes[ModeId::istaisyti].place = Place::inline_;
        settings.provider = {ProviderKind::openai_compatible, chat_base(server), "llama3.2"};
        app.state = std::make_unique<AppState>(
            dir_ / "settings.json", settings,
            std::make_shared<GeminiClient>(transport, "http://127.0.0.1:9/v1beta"));
        // History gets the file to open, the stream for what it has to say, which the first test
        // expects to stay empty, and a clock giving wall time in milliseconds.
        app.state->history =
            std::make_unique<History>(std::make_unique<SqliteHistoryFiles>(path()), said, [] {
                return std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                    .count();
            });
        app.state->history->apply(settings.history);
        (void)popup_window(fakes.shell, window::result, 470, 260);
        // The same window number is passed to start_run, so an inline run finds the window it was
        // started from still in front when it comes to paste.
        fakes.desk.foreground_window = ForegroundWindow{0x400001, false};
        // The key is filed under the server's base address, the same string as in the provider
        // settings. Its text is distinctive so that the first test can search the files on disk
        // for it.
        fakes.credentials.server_keys[chat_base(server)] = "sk-secret-local-key";
    }
    // The order matters: the platform stops first, then the state goes and takes the History it
    // owns with it, and only then is the directory removed. The error_code overload keeps a failed
    // removal from throwing out of the teardown.
    void TearDown() override {
        fakes.stop();
        app.state.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // SetUp creates only dir_, so the data directory has to be made by the code that opens the
    // history.
    fs::path path() const { return dir_ / "data" / "history.sqlite3"; }

    // Sends a command as the named window would and waits up to 20 seconds for its reply. The box
    // is shared with the reply object, which is handed over to the handler and may be settled
    // after handle_command has returned.
    test::Settled call(const std::string& name, json args = json::object(),
                       const std::string& window = "history") {
        auto out = std::make_shared<test::SettledBox>();
        handle_command(app, CommandCall{window, name, std::move(args)},
                       std::make_unique<test::CapturingReply>(out));
        return out->wait(std::chrono::seconds(20));
    }
    // Waits for the history's pending work first, so entries already handed to it are in the list.
    // An empty search lists everything, newest first. An error fails the test without stopping it
    // and comes back as an empty array.
    json listed(const std::string& search = "") {
        app.state->history->wait_idle();
        const auto r = call("list_history", {{"search", search}});
        EXPECT_FALSE(r.error) << *r.error;
        return r.value.value_or(json::array());
    }
    // An inline run is kept after its paste, which the test sees first.
    json wait_for_entries(std::size_t n) {
        // Each poll stores its listing in rows, so the last one is returned, and printed on
        // failure, even when the wait runs out. The condition is at least n, so a test that needs
        // an exact count checks it itself.
        json rows;
        EXPECT_TRUE(test::wait_until(fakes, [&] { return (rows = listed()).size() >= n; }))
            << rows.dump();
        return rows;
    }
    // Waits for the run's own end, a follow-up's among them.
    bool ended(RunId id) {
        // The duration between these two parts varies, so only the start and the end of the event
        // are compared. The quoted name and closing brace make the id exact: for id 2 the ending
        // is "runId":2}, which an event of run 12 does not have.
        const std::string done = "run:done {\"ms\":";
        const std::string own = "\"runId\":" + std::to_string(id) + "}";
        return test::wait_until(fakes, [&] {
            for (const auto& e : test::result_events(fakes))
                if (e.starts_with(done) && e.ends_with(own)) return true;
            return false;
        });
    }
    json entry(std::int64_t id) {
        app.state->history->wait_idle();
        const auto r = call("history_entry", {{"id", id}});
        EXPECT_TRUE(r.value) << r.error.value_or("");
        return r.value.value_or(json());
    }
    // k counts from 0 over all requests of the test, follow-ups included. Opening an entry sends
    // none and so does not shift the count.
    json request_messages(std::size_t k) {
        return json::parse(server.requests().at(k).body).at("messages");
    }
    void run_to_end(const ModeRef& mode, const std::string& text, bool inline_place = false) {
        // An earlier run's end would still be in the log and satisfy the wait below before this
        // run had finished. A paste counts as an end as well, since that is how an inline run
        // delivers its answer.
        fakes.shell.log.clear();
        start_run(app, mode, text, {}, inline_place, WindowHandle{0x400001});
        ASSERT_TRUE(test::wait_until(fakes, [&] {
            return test::run_ended(fakes) ||
                   !fakes.desk.locked([](auto& d) { return d.pasted; }).empty();
        }));
    }

    fs::path dir_;
    std::ostringstream said;
    // Despite its type it serves chat completions here: it plays back whatever response is pushed,
    // and chat_response builds those in the chat format.
    test::GeminiStandIn server;
    CurlTransport transport;
    test::FakePlatform fakes;
    // Declared last because it is built from the platform of fakes. Members are destroyed in
    // reverse order, so it also goes before the fakes, the transport and the server.
    App app{fakes.platform()};
};

TEST_F(HistoryRunsTest, FinishedRunsAreKeptAsTheyEndedAndFoundByAWord) {
    // A window run, an inline run pasted in place, a run the server failed.
    server.push(chat_response({delta_json("Ąžuolas – "), delta_json("medis.", "stop")}));
    run_to_end(ModeId::paaiskink, "Kas yra ąžuolas?");
    fakes.desk.formats = {{"text", "mano"}};
    server.push(chat_response({delta_json("Ištaisytas tekstas."), delta_json("", "stop")}));
    run_to_end(ModeId::istaisyti, "Ištaisitas tekstas.", true);
    // The paste is seen before the entry is written. Waiting for both entries here fixes their
    // order before the third run starts, and the row numbers below rely on it.
    wait_for_entries(2);
    // The server answers normally, but with nothing except two spaces. Such a run is still kept,
    // with the ending "empty" rather than "done".
    server.push(chat_response({delta_json("  "), delta_json("", "stop")}));
    run_to_end(ModeId::santrauka, "tuščias");

    const json rows = wait_for_entries(3);
    ASSERT_EQ(rows.size(), 3u) << rows.dump();
    // Rows come newest first: 0 is the blank answer, 1 the inline run, 2 the first window run.
    EXPECT_EQ(rows[0].at("ending"), "empty");
    EXPECT_EQ(rows[1].at("mode"), "istaisyti");
    EXPECT_EQ(rows[1].at("pasted"), true);
    EXPECT_EQ(rows[1].at("ending"), "done");
    EXPECT_EQ(rows[2].at("mode_name"), "Paaiškink paprastai");
    EXPECT_EQ(rows[2].at("selection"), "Kas yra ąžuolas?");
    EXPECT_EQ(rows[2].at("answer"), "Ąžuolas – medis.");

    // Found by a word of the answer, typed without its marks.
    const json found = listed("AZUOLAS medis");
    // The search ignores both case and marks: AZUOLAS matches Ąžuolas. The other two entries
    // contain neither word, so exactly one row is left.
    ASSERT_EQ(found.size(), 1u);
    const auto entry = call("history_entry", {{"id", found[0].at("id")}});
    ASSERT_TRUE(entry.value) << entry.error.value_or("");
    // For a server of the user's own, the entry names the provider by its base address.
    EXPECT_EQ(entry.value->at("provider"), chat_base(server));
    EXPECT_EQ(entry.value->at("model"), "llama3.2");
    EXPECT_EQ(entry.value->at("answer"), "Ąžuolas – medis.");
    EXPECT_EQ(entry.value->at("shown").at("output"), "markdown");

    // The key and the request's headers are nowhere in the files.
    app.state->history.reset();
    // SQLite's write-ahead log is searched along with the database, because freshly written pages
    // can sit there before they reach the main file. The history was dropped just above, so
    // nothing is writing while the bytes are read.
    for (const char* suffix : {"", "-wal"}) {
        fs::path p = path();
        p += suffix;
        const std::string bytes = test::file_bytes(p);
        EXPECT_EQ(bytes.find("sk-secret-local-key"), std::string::npos) << suffix;
        EXPECT_EQ(bytes.find("Bearer"), std::string::npos) << suffix;
    }
    EXPECT_EQ(said.str(), "");
}

TEST_F(HistoryRunsTest, SwitchedOffInTheSettingsTheFileGoesAndNothingMoreIsKept) {
    server.push(chat_response({delta_json("Atsakymas."), delta_json("", "stop")}));
    run_to_end(ModeId::santrauka, "tekstas");
    ASSERT_EQ(listed().size(), 1u);
    ASSERT_TRUE(fs::exists(path()));
    EXPECT_EQ(call("history_status").value->at("state"), "on");

    auto record = json::parse(call("get_settings", json::object(), "settings").text);
    EXPECT_EQ(record.at("history"), true);
    EXPECT_EQ(record.at("history_days"), 30);
    EXPECT_EQ(record.at("history_max_entries"), 1000);
    // The whole record goes back with one field changed, as the settings window would send it, so
    // the remaining settings are saved with the values they had.
    record["history"] = false;
    const auto saved = call("save_settings", {{"settings", record}}, "settings");
    ASSERT_FALSE(saved.error) << *saved.error;
    // The file check must not depend on the removal being finished by the time save_settings
    // replied, hence the wait.
    app.state->history->wait_idle();
    EXPECT_FALSE(fs::exists(path()));
    EXPECT_EQ(call("history_status").value->at("state"), "off");

    // A run while the history is off still works but must not bring the file back. Listing then
    // gives an empty array, not an error.
    server.push(chat_response({delta_json("Kitas."), delta_json("", "stop")}));
    run_to_end(ModeId::santrauka, "kitas tekstas");
    app.state->history->wait_idle();
    EXPECT_FALSE(fs::exists(path()));
    EXPECT_EQ(listed().size(), 0u);
}

TEST_F(HistoryRunsTest, ClearingRemovesEveryEntryAndRemovingOneLeavesTheRest) {
    for (const char* text : {"pirmas", "antras", "trečias"}) {
        server.push(
            chat_response({delta_json(std::string("Ats ") + text), delta_json("", "stop")}));
        run_to_end(ModeId::santrauka, text);
    }
    json rows = listed();
    ASSERT_EQ(rows.size(), 3u);
    // Newest first, row 1 is "antras", the middle one. Removing it leaves "trečias" and "pirmas"
    // in their order, which removing either end would not show.
    ASSERT_FALSE(call("remove_history_entry", {{"id", rows[1].at("id")}}).error);
    rows = listed();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].at("selection"), "trečias");
    EXPECT_EQ(rows[1].at("selection"), "pirmas");

    ASSERT_FALSE(call("clear_history").error);
    EXPECT_EQ(listed().size(), 0u);
    // Clearing empties the history but does not switch it off, unlike the setting in the test
    // before.
    EXPECT_EQ(call("history_status").value->at("state"), "on");
    // An entry id that is not there is no entry, not a failure.
    const auto gone = call("history_entry", {{"id", 1}});
    // Two separate checks: the command succeeded and so has a value, and that value is JSON null.
    ASSERT_TRUE(gone.value);
    EXPECT_TRUE(gone.value->is_null());
}

TEST_F(HistoryRunsTest, AnEntryOpensInTheResultWindowAsItWasShown) {
    server.push(chat_response({delta_json("Tiesa."), delta_json("", "stop")}));
    run_to_end(ModeId::faktu_patikra, "Žemė apvali.");
    const json rows = listed();
    ASSERT_EQ(rows.size(), 1u);

    // Leaves only the events of the opening in the log, so they can be counted and compared by
    // position.
    fakes.shell.log.clear();
    const auto opened = call("open_history_entry", {{"id", rows[0].at("id")}});
    ASSERT_TRUE(opened.value) << opened.error.value_or("");
    EXPECT_EQ(*opened.value, true);
    const auto events = test::result_events(fakes);
    // The entry is replayed as a run of its own: start, text, a note and done. It gets the fresh
    // id 2, since the original run was 1, and its duration is 0 because nothing was generated. The
    // note about the missing search comes with this fact-check entry; the entry opened in the next
    // test has none.
    ASSERT_EQ(events.size(), 4u) << testing::PrintToString(events);
    EXPECT_THAT(events[0], HasSubstr(R"(run:start {"runId":2,"mode":"faktu_patikra")"));
    EXPECT_THAT(events[0], HasSubstr(R"("original":"Žemė apvali.")"));
    EXPECT_EQ(events[1], R"(run:text {"chunk":"Tiesa.","runId":2})");
    EXPECT_THAT(events[2], HasSubstr("be paieškos"));
    EXPECT_EQ(events[3], R"(run:done {"ms":0,"runId":2})");
    EXPECT_TRUE(fakes.shell.windows.at("result").visible);
    // The window's late page gets the same from result_ready.
    EXPECT_THAT(call("result_ready", json::object(), "result").text, HasSubstr("Tiesa."));

    // Opening it is no new run: nothing more is kept.
    EXPECT_EQ(listed().size(), 1u);
    const auto missing = call("open_history_entry", {{"id", 99}});
    // An id that is not there gives the value false, not an error.
    ASSERT_TRUE(missing.value);
    EXPECT_EQ(*missing.value, false);
}

// The ids run as follows: 1 and 2 are the live run and its follow-up, 3 and 4 the same two
// replayed from the history, 5 the turn added after reopening, and 6 to 8 the whole conversation
// asked live again. Only 1, 2, 5, 6, 7 and 8 reach the server, as requests 0 to 5.
TEST_F(HistoryRunsTest, FollowUpsAreKeptWithTheirEntryAndAnOpenedThreadGoesOnAsALiveOneWould) {
    // A live conversation: a run, then a follow-up on its answer.
    server.push(chat_response({delta_json("Ąžuolas – medis."), delta_json("", "stop")}));
    run_to_end(ModeId::paaiskink, "Kas yra ąžuolas?");
    server.push(chat_response({delta_json("Gyvena šimtus metų."), delta_json("", "stop")}));
    ASSERT_FALSE(call("follow_up", {{"runId", 1}, {"question", "Kiek gyvena?"}}, "result").error);
    ASSERT_TRUE(ended(2));
    json rows = wait_for_entries(1);
    // The entry is there before its follow-up is stored, so the turn needs a wait of its own. In a
    // listing "turns" is a number, while in a single entry it is the array of turns.
    ASSERT_TRUE(test::wait_until(fakes, [&] { return listed().at(0).at("turns") == 1; }));
    // Found by a word of the follow-up's answer, as one entry.
    rows = listed("simtus");
    ASSERT_EQ(rows.size(), 1u) << rows.dump();
    const auto id = rows[0].at("id").get<std::int64_t>();
    json kept = entry(id);
    ASSERT_EQ(kept.at("turns").size(), 1u) << kept.dump();
    EXPECT_EQ(kept.at("turns")[0].at("question"), "Kiek gyvena?");
    EXPECT_EQ(kept.at("turns")[0].at("answer"), "Gyvena šimtus metų.");
    EXPECT_EQ(kept.at("turns")[0].at("ending"), "done");

    // Opened again: the first answer, then the turn, as the window showed them.
    fakes.shell.log.clear();
    ASSERT_EQ(call("open_history_entry", {{"id", id}}).value, json(true));
    auto events = test::result_events(fakes);
    ASSERT_EQ(events.size(), 6u) << testing::PrintToString(events);
    EXPECT_THAT(events[0], HasSubstr(R"("runId":3,"mode":"paaiskink")"));
    EXPECT_THAT(events[0], HasSubstr(R"("kept":true,"continues":true})"));
    EXPECT_EQ(events[1], R"(run:text {"chunk":"Ąžuolas – medis.","runId":3})");
    EXPECT_EQ(events[2], R"(run:done {"ms":0,"runId":3})");
    // A replayed turn has its own runId, 4, and names the conversation it belongs to by the id of
    // its first run, 3.
    EXPECT_EQ(events[3], R"(run:follow {"question":"Kiek gyvena?","runId":4,"thread":3})");
    EXPECT_EQ(events[4], R"(run:text {"chunk":"Gyvena šimtus metų.","runId":4})");
    EXPECT_EQ(events[5], R"(run:done {"ms":0,"runId":4})");
    // A page that loads late gets the thread too.
    EXPECT_THAT(call("result_ready", json::object(), "result").text,
                HasSubstr(R"(["run:follow",{"question":"Kiek gyvena?")"));

    // Carried on: its answer is a further turn of the same entry.
    server.push(chat_response({delta_json("Ir tūkstantį."), delta_json("", "stop")}));
    // The question is addressed to the thread's first run, 3, not to its latest turn, 4. The live
    // conversation below does the same with 6.
    ASSERT_FALSE(call("follow_up", {{"runId", 3}, {"question", "O ilgiausiai?"}}, "result").error);
    ASSERT_TRUE(ended(5));
    ASSERT_TRUE(test::wait_until(fakes, [&] { return entry(id).at("turns").size() == 2; }));
    EXPECT_EQ(entry(id).at("turns")[1].at("answer"), "Ir tūkstantį.");
    EXPECT_EQ(listed().size(), 1u);
    // Index 2 is the third request sent, the one carried on from the history. Its live counterpart
    // is index 5, after the three requests still to come.
    const json continued = request_messages(2);

    // The same conversation asked live sends the very same request.
    server.push(chat_response({delta_json("Ąžuolas – medis."), delta_json("", "stop")}));
    run_to_end(ModeId::paaiskink, "Kas yra ąžuolas?");
    server.push(chat_response({delta_json("Gyvena šimtus metų."), delta_json("", "stop")}));
    ASSERT_FALSE(call("follow_up", {{"runId", 6}, {"question", "Kiek gyvena?"}}, "result").error);
    ASSERT_TRUE(ended(7));
    server.push(chat_response({delta_json("Ir tūkstantį."), delta_json("", "stop")}));
    ASSERT_FALSE(call("follow_up", {{"runId", 6}, {"question", "O ilgiausiai?"}}, "result").error);
    ASSERT_TRUE(ended(8));
    ASSERT_EQ(continued.size(), 6u) << continued.dump();
    EXPECT_EQ(continued, request_messages(5));
    // Comparing whole bodies also covers what lies outside the messages, such as the model, so a
    // continued conversation cannot differ from a live one in any field.
    EXPECT_EQ(server.requests().at(2).body, server.requests().at(5).body);
}

TEST_F(HistoryRunsTest, AnAnswerPastedInPlaceOpensWithoutAWayToGoOn) {
    fakes.desk.formats = {{"text", "mano"}};
    server.push(chat_response({delta_json("Ištaisytas tekstas."), delta_json("", "stop")}));
    run_to_end(ModeId::istaisyti, "Ištaisitas tekstas.", true);
    const json rows = wait_for_entries(1);
    ASSERT_EQ(rows[0].at("pasted"), true);
    fakes.shell.log.clear();
    ASSERT_EQ(call("open_history_entry", {{"id", rows[0].at("id")}}).value, json(true));
    const auto events = test::result_events(fakes);
    ASSERT_FALSE(events.empty());
    EXPECT_THAT(events[0], HasSubstr(R"("kept":true,"continues":false})"));
    // The opened entry is run 2. The follow-up is turned down with the user's message, and the
    // single request counted below shows that nothing was sent for it.
    const auto refused = call("follow_up", {{"runId", 2}, {"question", "Kodėl?"}}, "result");
    EXPECT_EQ(refused.error.value_or(""), std::string(run_text::follow_up_gone));
    EXPECT_EQ(server.requests().size(), 1u);
}

// The picture itself is never kept, so an answer on one cannot go on.
TEST_F(HistoryRunsTest, AnAnswerOnAPictureOpensWithoutAWayToGoOn) {
    server.push(chat_response({delta_json("Žinutė prašo pinigų."), delta_json("", "stop")}));
    fakes.shell.log.clear();
    // 8 by 8 pixels at four bytes each, 256 bytes in all. This does not go through start_run, so
    // the log clearing and the wait of run_to_end are repeated here by hand.
    run_picture(app, ModeId::santrauka, Picture{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 200)});
    ASSERT_TRUE(test::wait_until(fakes, [&] { return test::run_ended(fakes); }));
    const json rows = wait_for_entries(1);
    fakes.shell.log.clear();
    ASSERT_EQ(call("open_history_entry", {{"id", rows[0].at("id")}}).value, json(true));
    const auto events = test::result_events(fakes);
    ASSERT_FALSE(events.empty());
    EXPECT_THAT(events[0], HasSubstr(R"("kept":true,"continues":false})"));
    EXPECT_EQ(server.requests().size(), 1u);
}

// The user opens an old answer while another still streams in the window:
// the run is not cut off, it ends out of sight and is kept whole, and the
// opened answer stays on screen.
TEST_F(HistoryRunsTest, OpeningAnEntryLeavesARunStillStreamingToEndAndBeKept) {
    server.push(chat_response({delta_json("Senas atsakymas."), delta_json("", "stop")}));
    run_to_end(ModeId::santrauka, "senas tekstas");
    const auto old_id = wait_for_entries(1).at(0).at("id");

    auto gate = std::make_shared<test::Gate>();
    auto streaming = chat_response({delta_json("Pradžia, "), delta_json("pabaiga.", "stop")});
    // Holds back the second piece until the gate opens, so the run shows "Pradžia, " and then
    // stays unfinished for as long as the test needs.
    streaming.body.at(1).gate = gate;
    server.push(streaming);
    fakes.shell.log.clear();
    start_run(app, ModeId::paaiskink, "naujas klausimas", {}, false, WindowHandle{0x400001});
    // The entry must be opened in the middle of the run, so the test first waits until the first
    // piece has reached the window.
    ASSERT_TRUE(test::wait_until(fakes, [&] {
        for (const auto& e : test::result_events(fakes))
            if (e.find("Pradžia") != std::string::npos) return true;
        return false;
    }));
    // Straight from this thread: the fake platform's one task thread is the
    // streaming run's meanwhile.
    const auto opened_entry = open_history_entry(app, old_id.get<std::int64_t>());
    ASSERT_TRUE(opened_entry.ok() && *opened_entry);
    // Only now may the stream finish. Opened any earlier, the gate could let run 2 end before the
    // entry is on screen, and the order checked at the end would no longer hold.
    gate->open();
    ASSERT_TRUE(ended(2));

    const json rows = wait_for_entries(2);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].at("answer"), "Pradžia, pabaiga.");
    EXPECT_EQ(rows[0].at("ending"), "done");
    // The window still shows the opened answer, and a late page gets it alone.
    const auto ready = json::parse(call("result_ready", json::object(), "result").text);
    // Run 1 is the old answer, 2 the streaming one and 3 the opened entry. The word "pabaiga"
    // occurs only in run 2's second piece, so its absence shows that the hidden run does not leak
    // into what a late page is given.
    EXPECT_EQ(ready.at("start").at("runId"), 3);
    EXPECT_EQ(ready.at("start").at("original"), "senas tekstas");
    EXPECT_EQ(ready.dump().find("pabaiga"), std::string::npos) << ready.dump();
    // The run's end came after the answer was opened: it was not cut off by it.
    const auto events = test::result_events(fakes);
    const auto opened = std::ranges::find_if(
        events, [](const std::string& e) { return e.starts_with(R"(run:start {"runId":3)"); });
    const auto end = std::ranges::find_if(events, [](const std::string& e) {
        return e.starts_with("run:done ") && e.ends_with(R"("runId":2})");
    });
    // Compares positions in the event log. A missing start event would give the position past the
    // end and fail the check, and run 2's end is known to be there from the wait above.
    EXPECT_LT(opened - events.begin(), end - events.begin()) << testing::PrintToString(events);
}

TEST_F(HistoryRunsTest, TheTrayAndTheResultWindowOpenTheHistoryWindow) {
    ASSERT_TRUE(build_tray(app, {}));
    const auto& menu = fakes.tray.spec.menu;
    ASSERT_EQ(menu.size(), 8u);
    EXPECT_EQ(menu[3].text, "Nustatymai");
    EXPECT_EQ(menu[4].id, "pause");
    EXPECT_EQ(menu[5].id, "history");
    EXPECT_EQ(menu[5].text, "Istorija");
    // Calls the handler with the item's id, as choosing it in the tray menu would.
    fakes.tray.spec.on_menu("history");
    EXPECT_TRUE(fakes.shell.windows.at("history").visible);

    // Hidden again first, so that finding it visible below is the work of open_history and not
    // left over from the tray. The command also hides the result window it was called from.
    hide_window(fakes.shell, window::history);
    show_result_window(fakes.shell);
    ASSERT_FALSE(call("open_history", json::object(), "result").error);
    EXPECT_TRUE(fakes.shell.windows.at("history").visible);
    EXPECT_FALSE(fakes.shell.windows.at("result").visible);
}

}  // namespace
}  // namespace pelkora
