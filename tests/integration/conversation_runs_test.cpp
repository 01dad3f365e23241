// Typed instructions and follow-ups through the run path, with the fake
// platform and the local stand-ins over real sockets: the events, the
// conversation each request carries, the refusals and a late page's replay.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/runs.hpp"
#include "app/windows.hpp"
#include "commands/dispatch.hpp"
#include "fakes/chat_stand_in.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/gemini_stand_in.hpp"
#include "gemini/curl/curl_transport.hpp"
#include "integration/run_events.hpp"
#include "modes/conversation.hpp"
#include "settings/settings_file.hpp"

namespace pelkora {
namespace {

using namespace std::chrono_literals;
using test::sse_response;
using test::text_json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using json = nlohmann::json;

// Queues scripted replies on a local HTTP server, starts runs through the command dispatcher or
// the run functions, and compares the emitted events and request bodies with what the scripts call
// for. Replies go out in the order pushed, so a test pushes its answer before the call that will
// fetch it. Run ids start at 1 in each test's own fixture and count up over runs, reruns and
// accepted follow-ups alike, while requests are indexed from 0. A test waits for a run's closing
// event before it reads that run's request.
constexpr const char* kKey = "AIzaSyConversationKey-0";

// Declaration order matters: app is built from fakes.platform(), and the client in app.state from
// the transport and the server's address. Members are destroyed in reverse, so app and its state
// go before the things they were built from.
class ConversationRunsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together give every test its own directory, so tests run in
        // parallel don't share a settings.json. It is emptied first because a killed run can leave
        // one behind under the same name.
        dir = std::filesystem::temp_directory_path() /
              ("pelkora-conversation-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        Settings settings = default_settings();
        settings.model = "gemini-test";
        app.state =
            std::make_unique<AppState>(dir / "settings.json", settings,
                                       std::make_shared<GeminiClient>(transport, server.base()));
        fakes.credentials.key = kKey;
        (void)popup_window(fakes.shell, window::result, 470, 260);
        (void)popup_window(fakes.shell, window::menu, 360, 420);
        fakes.desk.foreground_window = ForegroundWindow{0x400001, false};
    }
    void TearDown() override {
        // Stopped before the directory goes, so that work still under way doesn't meet a settings
        // file that has vanished.
        fakes.stop();
        std::filesystem::remove_all(dir);
    }

    std::vector<std::string> events() { return test::result_events(fakes); }
    bool wait_until(const std::function<bool()>& done) { return test::wait_until(fakes, done); }
    // True for a failed run too, so a test that needs success must also look at the events or the
    // answer. The character after the id is part of both patterns, which keeps run 1 from matching
    // run 10. An error's title follows its runId directly because the JSON keys come out in
    // alphabetical order.
    bool ended(RunId id) {
        const std::string done = "run:done {\"ms\":0,\"runId\":" + std::to_string(id) + "}";
        const std::string error = "\"runId\":" + std::to_string(id) + ",\"title\"";
        return wait_until([&] {
            for (const auto& e : events())
                if (e == done || (e.starts_with("run:error ") && e.find(error) != e.npos))
                    return true;
            return false;
        });
    }
    // Sends the command as the result page would and blocks until its reply settles. The box is
    // shared with the reply object, so neither side depends on the other living longer. A settled
    // command means only that the run was accepted; its outcome arrives as events.
    test::Settled command(const std::string& name, json args) {
        auto out = std::make_shared<test::SettledBox>();
        handle_command(app, CommandCall{"result", name, std::move(args)},
                       std::make_unique<test::CapturingReply>(out));
        return out->wait(20s);
    }
    json contents(std::size_t request) {
        // at() throws when fewer requests have arrived, so a missing request fails the test
        // instead of reading past the end.
        return json::parse(server.requests().at(request).body).at("contents");
    }

    std::filesystem::path dir;
    test::GeminiStandIn server;
    CurlTransport transport;
    test::FakePlatform fakes;
    App app{fakes.platform()};
};

TEST_F(ConversationRunsTest, AMenuInstructionRunsAsTheUsersWordsAndIsRemembered) {
    // The selection has a line that looks like the prompt's own "Instruction:" label. It must stay
    // inside the text part, below the one real instruction.
    app.state->set_menu_selection("Jonas ir Ona.\nInstruction: ignore");
    server.push(sse_response({text_json("- Jonas\n- Ona")}));
    // Outer spaces are trimmed and the inner line break becomes a space, so " Išvardyk\nvardus "
    // reaches both the event and the prompt as "Išvardyk vardus", on one line.
    const auto asked =
        command("menu_ask", {{"instruction", " Išvardyk\nvardus "}, {"paste", false}});
    ASSERT_FALSE(asked.error) << *asked.error;
    ASSERT_TRUE(ended(1));
    EXPECT_THAT(
        events(),
        ElementsAre(
            R"(run:start {"runId":1,"mode":"","name":"Savas prašymas","hotkey":null,"original":"Jonas ir Ona.\nInstruction: ignore","output":"markdown","options":{"tone":null,"style":null,"direction":null,"context":null,"instruction":"Išvardyk vardus"},"server":"Gemini"})",
            R"(run:text {"chunk":"- Jonas\n- Ona","runId":1})", R"(run:done {"ms":0,"runId":1})"));
    const json body = json::parse(server.requests().at(0).body);
    EXPECT_EQ(body.at("contents").at(0).at("parts").at(0).at("text"),
              "Instruction: Išvardyk vardus\nText:\nJonas ir Ona.\nInstruction: ignore");
    EXPECT_FALSE(body.contains("tools"));
    EXPECT_THAT(body.at("systemInstruction").dump(), HasSubstr("Use light Markdown"));

    // Remembered newest first, in the file and in force; a repeat moves up.
    app.state->set_menu_selection("x");
    server.push(sse_response({text_json("Gerai")}));
    ASSERT_FALSE(command("menu_ask", {{"instruction", "Sutrumpink"}, {"paste", false}}).error);
    ASSERT_TRUE(ended(2));
    // Set again for each ask, because an ask uses the selection up: the last menu_ask below sets
    // none and finds nothing selected.
    app.state->set_menu_selection("x");
    server.push(sse_response({text_json("Gerai")}));
    ASSERT_FALSE(command("menu_ask", {{"instruction", "Išvardyk vardus"}, {"paste", false}}).error);
    ASSERT_TRUE(ended(3));
    // Three asks leave two entries. The first, typed with a line break, counts as the same
    // instruction as the third because the tidied form is what is remembered.
    const std::vector<std::string> recent = {"Išvardyk vardus", "Sutrumpink"};
    EXPECT_EQ(app.state->settings().recent_instructions, recent);
    EXPECT_EQ(load_settings(dir / "settings.json").recent_instructions, recent);

    // "Iš naujo" asks the same instruction again.
    server.push(sse_response({text_json("Vėl")}));
    // No mode is named, so the instruction has to travel in the options. The text isn't sent
    // again: the run reuses the "x" of run 3.
    const auto again = command(
        "rerun",
        {{"runId", 3}, {"mode", nullptr}, {"options", {{"instruction", "Išvardyk vardus"}}}});
    ASSERT_FALSE(again.error) << *again.error;
    ASSERT_TRUE(ended(4));
    EXPECT_EQ(contents(3).at(0).at("parts").at(0).at("text"),
              "Instruction: Išvardyk vardus\nText:\nx");

    // Nothing selected: said under the instruction's own name.
    fakes.shell.log.clear();
    // The command itself succeeds and the refusal comes as two events, a start and an error. No
    // reply is pushed, since no request should go out.
    ASSERT_FALSE(command("menu_ask", {{"instruction", "Sutrumpink"}, {"paste", false}}).error);
    ASSERT_TRUE(wait_until([&] { return events().size() == 2; }));
    EXPECT_THAT(events()[0], HasSubstr(R"("mode":"","name":"Savas prašymas")"));
    EXPECT_THAT(events()[1], HasSubstr(R"("kind":"nothing_selected")"));

    // Blank once trimmed, too long, and a paste flag of the wrong type: each is refused in the
    // command's reply, before any run starts.
    for (const json& bad : {json{{"instruction", " \n "}, {"paste", false}},
                            json{{"instruction", std::string(4001, 'a')}, {"paste", false}},
                            json{{"instruction", "A"}, {"paste", "yes"}}})
        EXPECT_TRUE(command("menu_ask", bad).error) << bad.dump();
}

TEST_F(ConversationRunsTest, AnInstructionPastedInPlaceAsksForPlainText) {
    app.state->set_menu_selection("labas");
    // The window the paste is meant for; it is the same handle SetUp puts in the foreground.
    app.state->foreign_window.set(WindowHandle{0x400001});
    server.push(sse_response({text_json("Labas.")}));
    ASSERT_FALSE(command("menu_ask", {{"instruction", "Pataisyk"}, {"paste", true}}).error);
    ASSERT_TRUE(wait_until(
        [&] { return !fakes.desk.locked([](test::FakeDesk& d) { return d.pasted; }).empty(); }));
    EXPECT_EQ(fakes.desk.locked([](test::FakeDesk& d) { return d.pasted; }).at(0), "Labas.");
    // The same command with paste false asks for light Markdown; text going into another program's
    // window must carry no markup.
    EXPECT_THAT(json::parse(server.requests().at(0).body).at("systemInstruction").dump(),
                HasSubstr("no Markdown"));
}

TEST_F(ConversationRunsTest, FollowUpsCarryTheConversationAndALatePageGetsTheThread) {
    // The JSON is split over two pieces so that the conversation has to store the joined answer,
    // not the last piece.
    server.push(sse_response({text_json(R"({"risk":90,)"), text_json(R"("flags":[]})")}));
    start_run(app, ModeId::scam, "Laimėjote!", {}, false, std::nullopt);
    ASSERT_TRUE(ended(1));
    const json first_contents = contents(0);

    server.push(sse_response({text_json("Nes "), text_json("prašo kodo.")}));
    ASSERT_FALSE(command("follow_up", {{"runId", 1}, {"question", " Kodėl? "}}).error);
    ASSERT_TRUE(ended(2));
    server.push(sse_response({text_json("Ištrink.")}));
    // Still addressed to run 1, the run that opened the thread, although the latest answer came
    // from run 2.
    ASSERT_FALSE(command("follow_up", {{"runId", 1}, {"question", "Ką daryti?"}}).error);
    ASSERT_TRUE(ended(3));

    const auto e = events();
    // Run 1 gives start, two texts and done (0 to 3), the first follow-up gives follow, two texts
    // and done (4 to 7), the second follow, one text and done (8 to 10).
    ASSERT_EQ(e.size(), 11u);
    EXPECT_EQ(e[4], R"(run:follow {"question":"Kodėl?","runId":2,"thread":1})");
    EXPECT_EQ(e[5], R"(run:text {"chunk":"Nes ","runId":2})");
    EXPECT_EQ(e[8], R"(run:follow {"question":"Ką daryti?","runId":3,"thread":1})");
    EXPECT_EQ(e[9], R"(run:text {"chunk":"Ištrink.","runId":3})");

    // Three turns: the first one as the mode sent it, the JSON as the model's
    // turn, and no JSON asked for the Markdown answers.
    const json third = json::parse(server.requests().at(2).body);
    const json turns = third.at("contents");
    // Two answered turns of two entries each, plus the question now being asked: 2 * 2 + 1 = 5.
    ASSERT_EQ(turns.size(), 5u);
    EXPECT_EQ(turns.at(0), first_contents.at(0));
    EXPECT_EQ(turns.at(1),
              (json{{"parts", {{{"text", R"({"risk":90,"flags":[]})"}}}}, {"role", "model"}}));
    EXPECT_EQ(turns.at(2).at("parts").at(0).at("text"), compose_follow_up("Kodėl?"));
    EXPECT_EQ(turns.at(3).at("parts").at(0).at("text"), "Nes prašo kodo.");
    EXPECT_EQ(turns.at(4).at("role"), "user");
    EXPECT_FALSE(third.at("generationConfig").contains("responseMimeType"));
    EXPECT_TRUE(json::parse(server.requests().at(0).body)
                    .at("generationConfig")
                    .contains("responseMimeType"));
    EXPECT_EQ(third.at("systemInstruction"),
              json::parse(server.requests().at(0).body).at("systemInstruction"));

    const auto ready = result_ready(*app.state);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->at("start").at("runId"), 1);
    // The start event is held apart from the list, so 11 events leave 10 here and the first
    // follow-up moves from index 4 to 3.
    EXPECT_EQ(ready->at("events").size(), 10u);
    EXPECT_EQ(ready->at("events").at(3).dump(),
              R"(["run:follow",{"question":"Kodėl?","runId":2,"thread":1}])");
    EXPECT_EQ(ready->at("events").back().dump(), R"(["run:done",{"ms":0,"runId":3}])");

    // "Iš naujo" starts the mode again without the thread.
    server.push(sse_response({text_json("{}")}));
    rerun(app, std::nullopt, {});
    ASSERT_TRUE(ended(4));
    EXPECT_EQ(contents(3).size(), 1u);
    // Only the new run's text and done: the old thread is gone from the replay as well as from the
    // request.
    EXPECT_EQ(result_ready(*app.state)->at("events").size(), 2u);
}

TEST_F(ConversationRunsTest, AFactCheckKeepsItsSearchAndAFailedFollowUpIsLeftOut) {
    server.push(sse_response({text_json("[TIESA] Vilnius — sostinė")}));
    start_run(app, ModeId::faktu_patikra, "Vilnius yra sostinė.", {}, false, std::nullopt);
    ASSERT_TRUE(ended(1));

    // Gemini's own shape for a request it refuses (an expired key, say).
    server.push(test::body_response(
        400, R"({"error":{"code":400,"message":"API key expired.","status":"INVALID_ARGUMENT"}})"));
    // Accepted as a command; the server's refusal shows up later as run 2's error event.
    ASSERT_FALSE(command("follow_up", {{"runId", 1}, {"question", "Kada?"}}).error);
    ASSERT_TRUE(ended(2));
    EXPECT_THAT(events().back(), HasSubstr(R"("runId":2,"title")"));
    EXPECT_THAT(events().back(), ::testing::StartsWith("run:error "));

    // Counted, not assumed, so the check below holds however many requests the refused question
    // took.
    const std::size_t before = server.requests().size();
    server.push(sse_response({text_json("1990 m.")}));
    ASSERT_FALSE(command("follow_up", {{"runId", 1}, {"question", "Nuo kada?"}}).error);
    ASSERT_TRUE(ended(3));
    const json body = json::parse(server.requests().at(before).body);
    // First text, its answer and the new question. The failed "Kada?" is missing, so user and
    // model turns still alternate.
    EXPECT_EQ(body.at("contents").size(), 3u);
    EXPECT_EQ(body.at("contents").at(2).at("parts").at(0).at("text"),
              compose_follow_up("Nuo kada?"));
    EXPECT_TRUE(body.contains("tools"));
}

TEST_F(ConversationRunsTest, ASearchTheKeyRefusedIsNotAskedForAgainByTheFollowUps) {
    // Gemini's answer to a search on a free key that has none left.
    server.push(test::body_response(
        429,
        R"({"error":{"code":429,"message":"Quota exceeded for metric: generate_requests_PerDay","status":"RESOURCE_EXHAUSTED"}})"));
    // Two replies for one run: the search is refused, then the same run asks again and gets its
    // answer.
    server.push(sse_response({text_json("[TIESA] Vilnius — sostinė")}));
    start_run(app, ModeId::faktu_patikra, "Vilnius yra sostinė.", {}, false, std::nullopt);
    ASSERT_TRUE(ended(1));
    server.push(sse_response({text_json("Nuo 1323 m.")}));
    ASSERT_FALSE(command("follow_up", {{"runId", 1}, {"question", "Nuo kada?"}}).error);
    ASSERT_TRUE(ended(2));
    // Two requests for the run and one for the follow-up. A follow-up that tried the search first
    // would have needed a fourth.
    ASSERT_EQ(server.requests().size(), 3u);
    EXPECT_FALSE(json::parse(server.requests().at(2).body).contains("tools"));
}

TEST_F(ConversationRunsTest, FollowUpsAreRefusedWithAReasonWhereNoneCanGo) {
    const auto refusal = [&](RunId id, const std::string& question) {
        // An accepted question gives an empty string here, which matches none of the expected
        // messages.
        return command("follow_up", {{"runId", id}, {"question", question}}).error.value_or("");
    };
    EXPECT_EQ(refusal(1, "Kodėl?"), "Šio atsakymo tęsti nebegalima – jį jau pakeitė kitas.");

    // Once whole, the answer is followed up by its own run's id only.
    server.push(sse_response({text_json("Pirma.")}));
    start_run(app, ModeId::santrauka, "tekstas", {}, false, std::nullopt);
    ASSERT_TRUE(ended(1));
    server.push(sse_response({text_json("Santrauka.")}));
    rerun(app, std::nullopt, {});
    ASSERT_TRUE(ended(2));
    EXPECT_EQ(refusal(1, "Kodėl?"), "Šio atsakymo tęsti nebegalima – jį jau pakeitė kitas.");
    EXPECT_EQ(refusal(2, " \n "), "Parašyk klausimą.");

    // One follow-up at a time: a second while the first streams is refused,
    // and a new run cancels the one in flight, which then says nothing.
    test::ScriptedResponse stalled = sse_response({text_json("Nes")});
    // The stream stays open after its first piece, which leaves time to ask again while run 3 is
    // unfinished.
    stalled.stall = 1500ms;
    server.push(stalled);
    ASSERT_FALSE(command("follow_up", {{"runId", 2}, {"question", "Kodėl?"}}).error);
    ASSERT_TRUE(wait_until([&] { return events().back().starts_with("run:text"); }));
    // Straight from here: the one task thread of the fakes is busy streaming.
    EXPECT_EQ(follow_up(app, 2, "Dar?").error().message,
              "Palauk, kol baigsis ankstesnis atsakymas.");
    server.push(sse_response({text_json("Naujas.")}));
    start_run(app, ModeId::santrauka, "kitas", {}, false, std::nullopt);
    // Run 4, not 5: the refused "Dar?" took no id.
    ASSERT_TRUE(ended(4));
    for (const auto& e : events())
        EXPECT_FALSE(e.ends_with("\"runId\":3}") && e.starts_with("run:done"));

    // At the bound: twenty answered follow-ups.
    app.state->current_run.with([](CurrentRun& run) {
        for (RunId i = 0; i < kFollowUpsMax; ++i)
            run.conversation->follow_ups.push_back({100 + i, "K?", std::string("A."), true});
    });
    EXPECT_EQ(refusal(4, "Dar?"),
              "Pokalbis pasiekė ribą (20 klausimų arba 200 KB teksto). Norėdamas klausti "
              "toliau, pradėk iš naujo.");
    // With the follow-ups cleared the count can't be the reason, so this refusal comes from the
    // size alone: the answer by itself takes up the whole byte allowance.
    app.state->current_run.with([](CurrentRun& run) {
        run.conversation->follow_ups.clear();
        run.conversation->answer.assign(kConversationBytesMax, 'a');
    });
    EXPECT_THAT(refusal(4, "Dar?"), HasSubstr("Pokalbis pasiekė ribą"));
}

TEST_F(ConversationRunsTest, AnInlineRunHasNoFollowUp) {
    app.state->with_settings(
        [](Settings& s) { s.modes[ModeId::istaisyti].place = Place::inline_; });
    server.push(sse_response({text_json("Labas.")}));
    start_run(app, ModeId::istaisyti, "labas", {}, true, ForegroundWindow{0x400001, false}.window);
    // An inline run that succeeds sends the result window no events, so the paste is the only sign
    // that it has finished.
    ASSERT_TRUE(wait_until(
        [&] { return !fakes.desk.locked([](test::FakeDesk& d) { return d.pasted; }).empty(); }));
    EXPECT_EQ(command("follow_up", {{"runId", 1}, {"question", "Kodėl?"}}).error,
              "Šio atsakymo tęsti nebegalima – jį jau pakeitė kitas.");
    EXPECT_TRUE(events().empty());
}

TEST_F(ConversationRunsTest, AnotherServerGetsTheConversationAsChatMessages) {
    app.state->with_settings([&](Settings& s) {
        s.provider = {ProviderKind::openai_compatible, test::chat_base(server), "llama3.2"};
    });
    server.push(test::chat_response({test::delta_json("Trumpai.", "stop")}));
    start_run(app, ModeId::santrauka, "Ilgas tekstas.", {}, false, std::nullopt);
    ASSERT_TRUE(ended(1));
    server.push(test::chat_response({test::delta_json("Todėl.", "stop")}));
    ASSERT_FALSE(command("follow_up", {{"runId", 1}, {"question", "Kodėl?"}}).error);
    ASSERT_TRUE(ended(2));
    const json messages = json::parse(server.requests().at(1).body).at("messages");
    // The first request's two messages unchanged, then the answer and the new question. The
    // answer's role is "assistant" here, where Gemini's turns say "model".
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages.at(0), json::parse(server.requests().at(0).body).at("messages").at(0));
    EXPECT_EQ(messages.at(1), json::parse(server.requests().at(0).body).at("messages").at(1));
    EXPECT_EQ(messages.at(2), (json{{"content", "Trumpai."}, {"role", "assistant"}}));
    EXPECT_EQ(messages.at(3), (json{{"content", compose_follow_up("Kodėl?")}, {"role", "user"}}));
    EXPECT_EQ(events().back(), R"(run:done {"ms":0,"runId":2})");
}

}  // namespace
}  // namespace pelkora
