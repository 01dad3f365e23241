// Runs with the provider switched to another server: the same run path, the
// chat-completions stand-in over real sockets, the key from its own item.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/runs.hpp"
#include "app/windows.hpp"
#include "commands/dispatch.hpp"
#include "commands/servers.hpp"
#include "fakes/chat_stand_in.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/gemini_stand_in.hpp"
#include "fakes/unanswered_port.hpp"
#include "gemini/curl/curl_transport.hpp"
#include "integration/run_events.hpp"

namespace pelkora {
namespace {

using namespace std::chrono_literals;
using test::chat_base;
using test::chat_response;
using test::delta_json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using json = nlohmann::json;

class ProviderRunsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Settings settings = default_settings();
        // Inline placement lets the tests see when an answer is pasted and when the run falls back
        // to the window, as it does for a broken stream or a server that is down.
        settings.modes[ModeId::istaisyti].place = Place::inline_;
        settings.model = "gemini-test";
        settings.provider = {ProviderKind::openai_compatible, chat_base(server), "llama3.2"};
        app.state = std::make_unique<AppState>(
            std::filesystem::temp_directory_path() / "pelkora-provider-runs-test-unused.json",
            settings, std::make_shared<GeminiClient>(transport, "http://127.0.0.1:9/v1beta"));
        // No Gemini key: another server does not need one.
        (void)popup_window(fakes.shell, window::result, 470, 260);
        fakes.desk.foreground_window = ForegroundWindow{0x400001, false};
    }
    void TearDown() override { fakes.stop(); }

    std::vector<std::string> events() { return test::result_events(fakes); }
    bool ended() { return test::run_ended(fakes); }
    bool wait_until(const std::function<bool()>& done) { return test::wait_until(fakes, done); }
    // Copies the list under the desk's lock, so the tests can compare it while the run may still
    // be pasting.
    std::vector<std::string> pasted() {
        return fakes.desk.locked([](test::FakeDesk& d) { return d.pasted; });
    }

    // Declared before app for the order of destruction: app, whose state holds a client on this
    // transport, is destroyed first.
    test::GeminiStandIn server;
    CurlTransport transport;
    test::FakePlatform fakes;
    App app{fakes.platform()};
};

TEST_F(ProviderRunsTest, AWindowRunStreamsFromTheServerAndAFactCheckSaysItHadNoSearch) {
    // Keys are stored under the server's base address, the same string as in the provider
    // settings; a different spelling of it would not find the key.
    fakes.credentials.server_keys[chat_base(server)] = "sk-local-key";
    server.push(chat_response({delta_json("Tiesa"), delta_json(".", "stop")}));
    start_run(app, ModeId::faktu_patikra, "Žemė apvali.", {}, false, std::nullopt);
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    // ElementsAre fixes the order as well as the content: one text event for each delta, then the
    // note about the missing search, then the end.
    EXPECT_THAT(
        events(),
        ElementsAre(
            HasSubstr(R"(run:start {"runId":1,"mode":"faktu_patikra")"),
            R"(run:text {"chunk":"Tiesa","runId":1})", R"(run:text {"chunk":".","runId":1})",
            R"(run:note {"message":"Patikrinta be paieškos internete (ji veikia tik su Gemini) – gali būti netikslu.","runId":1})",
            R"(run:done {"ms":0,"runId":1})"));

    const auto request = server.requests().at(0);
    EXPECT_EQ(request.target, "/v1/chat/completions");
    EXPECT_EQ(request.header("authorization"), "Bearer sk-local-key");
    EXPECT_FALSE(request.header("x-goog-api-key").has_value());
    const json body = json::parse(request.body);
    EXPECT_EQ(body.at("model"), "llama3.2");
    // Message 0 comes before the user's, so the text to work on is at index 1.
    EXPECT_EQ(body.at("messages").at(1).at("role"), "user");
    EXPECT_THAT(body.at("messages").at(1).at("content").get<std::string>(),
                HasSubstr("Žemė apvali."));
    // Neither search nor thinking goes to another server.
    EXPECT_EQ(body.size(), 3u);
}

TEST_F(ProviderRunsTest, AnInlineRunPastesTheServersAnswer) {
    fakes.desk.formats = {{"text", "mano"}};
    // The line breaks around the answer must go while the space at the join of two deltas stays:
    // "\nIštaisytas " and "tekstas.\n" become "Ištaisytas tekstas.", pasted once and not delta by
    // delta.
    server.push(chat_response(
        {delta_json("\nIštaisytas "), delta_json("tekstas.\n"), delta_json("", "stop")}));
    start_run(app, ModeId::istaisyti, "Ištaisitas tekstas.", {}, true, WindowHandle{0x400001});
    ASSERT_TRUE(wait_until([&] { return !pasted().empty(); }));
    // Stopping and then draining lets anything still queued come out before the window is found to
    // have received nothing.
    fakes.stop();
    fakes.loop.drain();
    EXPECT_THAT(pasted(), ElementsAre("Ištaisytas tekstas."));
    EXPECT_THAT(events(), IsEmpty());
    // No key was stored for this server, so the header must be missing altogether and not sent
    // with an empty value.
    EXPECT_FALSE(server.requests().at(0).header("authorization").has_value());
}

// The model's thinking inside the content reaches neither the window (nor
// so its copy button) nor the pasted text: Qwen3's tags split across deltas,
// and an R1 model whose template opened the block, closing it alone.
TEST_F(ProviderRunsTest, TheModelsThinkingIsNeitherShownNorPasted) {
    // Both tags are cut in the middle: "<thi" + "nk>" and "</th" + "ink>". A filter looking at one
    // delta at a time would miss them, so the text has to be held back until it is clear whether a
    // tag is starting.
    server.push(chat_response({delta_json("<thi"), delta_json("nk>\nslapta mintis\n</th"),
                               delta_json("ink>\n\nAtsa"), delta_json("kymas.", "stop")}));
    start_run(app, ModeId::faktu_patikra, "Žemė apvali.", {}, false, std::nullopt);
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    std::string shown;
    for (const std::string& e : events()) {
        EXPECT_EQ(e.find("slapta"), std::string::npos) << e;
        // Looks at every event, the end included, since the final record could carry the text too.
        // A piece such as "<thi" would pass this search; the comparison of the joined text below
        // catches it.
        EXPECT_EQ(e.find("think"), std::string::npos) << e;
        // "run:text " is 9 characters, so the JSON starts at 9. The chunks are joined because
        // where the answer is split between events does not matter here.
        if (e.starts_with("run:text "))
            shown += json::parse(e.substr(9)).at("chunk").get<std::string>();
    }
    EXPECT_EQ(shown, "Atsakymas.");

    // The settings are changed on a copy and put back whole, so the second run sees the new model
    // with everything else as it was.
    Settings settings = app.state->settings();
    settings.provider.model = "deepseek-r1:8b";
    app.state->replace_settings(settings);
    fakes.desk.formats = {{"text", "mano"}};
    // There is no opening tag here: everything before the lone "</think>" was thinking, and by the
    // time the tag arrives the first delta has long come in. Pasting the finished answer as a
    // whole is what makes it possible to drop it.
    server.push(
        chat_response({delta_json("Naudotojas nori pataisymo."),
                       delta_json("\n</think>\n\nIštaisytas tekstas."), delta_json("", "stop")}));
    start_run(app, ModeId::istaisyti, "Ištaisitas tekstas.", {}, true, WindowHandle{0x400001});
    ASSERT_TRUE(wait_until([&] { return !pasted().empty(); }));
    EXPECT_THAT(pasted(), ElementsAre("Ištaisytas tekstas."));
}

// A stream that stops before the server says it is done: the window shows
// what came with a note that the connection broke (not that the answer was
// too long), and nothing is pasted.
TEST_F(ProviderRunsTest, AnInterruptedAnswerIsShownWithItsOwnNoteAndNeverPasted) {
    fakes.desk.formats = {{"text", "mano"}};
    test::ScriptedResponse open_ended = chat_response({delta_json("Ištaisytas")}, false);
    // A body that lasts until the connection closes has no length to fall short of, so HTTP itself
    // shows no error. What gives the break away is that the stream ended without a finish reason
    // such as "stop".
    open_ended.framing = test::Framing::until_close;
    server.push(open_ended);
    start_run(app, ModeId::istaisyti, "Ištaisitas tekstas.", {}, true, WindowHandle{0x400001});
    // An inline run that goes well sends the window nothing, as the paste test shows; this one has
    // to end there, since its text is not pasted.
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    fakes.stop();
    fakes.loop.drain();
    EXPECT_THAT(pasted(), IsEmpty());
    EXPECT_THAT(
        events(),
        ElementsAre(
            HasSubstr(R"(run:start {"runId":1,"mode":"istaisyti")"),
            R"(run:text {"chunk":"Ištaisytas","runId":1})",
            R"(run:note {"message":"Ryšys su serveriu nutrūko anksčiau, nei atsakymas baigėsi – jis gali būti nepilnas.","runId":1})",
            HasSubstr("run:done ")));
}

TEST_F(ProviderRunsTest, FailuresAndEmptyAnswersSpeakOfTheServer) {
    // Two spaces and a proper finish: an answer of nothing but white space counts as empty, even
    // though the stream itself went well.
    server.push(chat_response({delta_json("  "), delta_json("", "stop")}));
    start_run(app, ModeId::santrauka, "tekstas", {}, false, std::nullopt);
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    EXPECT_EQ(
        events().back(),
        R"(run:error {"kind":"empty","message":"Serveris grąžino tuščią atsakymą. Pabandyk dar kartą.","runId":1,"title":"Tuščias atsakymas"})");

    // A server that is not running, for an inline mode too: in the window.
    std::string gone;
    {
        test::GeminiStandIn stopped;
        gone = chat_base(stopped);
    }
    app.state->with_settings([&](Settings& s) { s.provider.base_url = gone; });
    // Drops the first run's events; otherwise ended() could be satisfied by its error before the
    // second run has done anything. The run ids go on counting, hence runId 2 below.
    fakes.shell.log.clear();
    start_run(app, ModeId::istaisyti, "tekstas", {}, true, WindowHandle{0x400001});
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    EXPECT_EQ(
        events().back(),
        R"(run:error {"kind":"server_down","message":"Vietinis modelių serveris neatsako: ar jis paleistas?","runId":2,"title":"Serveris neatsako"})");
    EXPECT_TRUE(pasted().empty());
}

TEST_F(ProviderRunsTest, ThePresetsThatAnswerComeFirstAndASilentOneCostsOnlyTheLimit) {
    test::GeminiStandIn running;
    running.push(test::models_response({"llama3.2"}));
    std::string gone;
    {
        test::GeminiStandIn stopped;
        gone = chat_base(stopped);
    }
    // Unlike the stopped server, which refuses, this port does not answer, so the probe has to
    // give up on it by its own limit.
    test::UnansweredPort silent;
    // A login wall on the port (Jenkins' 403 page) is no model server; a
    // llama-server started with --api-key refuses in the protocol's JSON.
    test::GeminiStandIn walled;
    walled.push(test::body_response(
        403, "<html><head></head><body>\n\nAuthentication required\n</body></html>\n"));
    test::GeminiStandIn keyed;
    keyed.push(test::body_response(
        401,
        R"({"error":{"code":401,"message":"Invalid API Key","type":"authentication_error"}})"));
    const std::string running_base = chat_base(running);
    const std::string silent_base = silent.origin() + "/v1";
    const std::string walled_base = chat_base(walled);
    const std::string keyed_base = chat_base(keyed);
    // Listed so that the order has to change: the two that count as running stand third and fifth.
    const std::vector<ServerPreset> presets = {{"A", gone},
                                               {"B", silent_base},
                                               {"C", running_base},
                                               {"D", walled_base},
                                               {"E", keyed_base}};
    // The limit is passed in, so the test can use 300 ms and the silent port does not hold it up
    // for long.
    const auto probed = probe_presets(transport, presets, 300ms);
    ASSERT_EQ(probed.size(), 5u);
    // Running ones first, then the rest, both in the order of the list: C, E, then A, B, D. The
    // 401 in the protocol's JSON counts as running, the 403 page in HTML does not.
    const std::vector<std::pair<std::string_view, bool>> expected = {
        {"C", true}, {"E", true}, {"A", false}, {"B", false}, {"D", false}};
    // Safe to index up to expected.size() because the assertion above has fixed the result at the
    // same five entries.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(probed[i].preset.name, expected[i].first) << i;
        EXPECT_EQ(probed[i].running, expected[i].second) << i;
    }
}

// The key check against servers as they are. A list that asks for a key
// decides; one that answers anyone cannot, so one token of the chosen model
// is asked, first without the key; with no model chosen the key is kept and
// said to be unchecked. Each step's answer is what that server sends.
TEST_F(ProviderRunsTest, TheKeyCheckAsksWhatTheServerReallyGuards) {
    using test::body_response;
    // Finishes with "length", as a reply cut off at one token does. The key check has to take that
    // as success, though for a run it would mean an unfinished answer.
    const auto good_stream = [] { return chat_response({delta_json("OK", "length")}); };
    // OpenAI's API reference and error-code guide: every endpoint, the model
    // list included, answers 401 without a valid key.
    const auto openai_no_key = [] {
        return body_response(
            401,
            R"({"error":{"message":"You didn't provide an API key. You need to provide your API key in an Authorization header using Bearer auth (i.e. Authorization: Bearer YOUR_KEY).","type":"invalid_request_error","param":null,"code":null}})");
    };
    const auto openai_bad_key = [] {
        return body_response(
            401,
            R"({"error":{"message":"Incorrect API key provided: sk-wrong. You can find your API key at https://platform.openai.com/account/api-keys.","type":"invalid_request_error","param":null,"code":"invalid_api_key"}})");
    };
    // OpenRouter's API reference: GET /models needs no authentication;
    // /chat/completions answers 401 without a key and for an unknown one
    // (its error docs and users' reports of "User not found.").
    const auto openrouter_no_key = [] {
        return body_response(401,
                             R"({"error":{"message":"No auth credentials found","code":401}})");
    };
    const auto openrouter_bad_key = [] {
        return body_response(401, R"({"error":{"message":"User not found.","code":401}})");
    };
    // ggml-org/llama.cpp tools/server/server.cpp, middleware_validate_api_key:
    // /v1/models is a public endpoint; with --api-key the rest answers a wrong
    // key with format_error_response("Invalid API Key", ERROR_TYPE_AUTHENTICATION);
    // without --api-key every request passes.
    const auto llama_bad_key = [] {
        return body_response(
            401,
            R"({"error":{"code":401,"message":"Invalid API Key","type":"authentication_error"}})");
    };
    // The same text for all refusals, however differently the servers word theirs in the answers
    // above.
    const std::string refused =
        "Serveris nepriima rakto. Patikrink, ar nukopijavai visą raktą, ir įrašyk jį "
        "nustatymuose.";
    // What is compared of each request: its method and whether it carried a key. GET is the model
    // list and POST the one-token chat.
    struct Step {
        const char* method;
        bool keyed;
    };
    // One server's behaviour and what must come of it. answers and asked have the same length and
    // order: answer i is what request i gets. value is compared when error is empty, so the
    // refused cases leave it null.
    struct Case {
        const char* server;
        std::string model;
        std::vector<test::ScriptedResponse> answers;
        json value;         // what the command settles with
        std::string error;  // or its rejection
        std::vector<Step> asked;
    };
    const Step keyed_list{"GET", true}, open_list{"GET", false}, open_chat{"POST", false},
        keyed_chat{"POST", true};
    // The steps stop as soon as the answer is known. A list that takes the key and refuses without
    // it gives "works" after two requests. If the list answers both ways, the chat is asked
    // without the key: success there means "not_needed", and a refusal leads to the chat with the
    // key, whose answer gives "works" or the error. With an empty model the chat cannot be asked,
    // which gives "unchecked".
    const std::vector<Case> cases = {
        {"OpenAI, a good key",
         "gpt-4o-mini",
         {test::models_response({"gpt-4o-mini"}), openai_no_key()},
         "works",
         "",
         {keyed_list, open_list}},
        {"OpenAI, a wrong key", "gpt-4o-mini", {openai_bad_key()}, nullptr, refused, {keyed_list}},
        {"OpenRouter, a wrong key",
         "qwen/qwen3-8b",
         {test::models_response({"qwen/qwen3-8b"}), test::models_response({"qwen/qwen3-8b"}),
          openrouter_no_key(), openrouter_bad_key()},
         nullptr,
         refused,
         {keyed_list, open_list, open_chat, keyed_chat}},
        {"OpenRouter, a good key",
         "qwen/qwen3-8b",
         {test::models_response({"qwen/qwen3-8b"}), test::models_response({"qwen/qwen3-8b"}),
          openrouter_no_key(), good_stream()},
         "works",
         "",
         {keyed_list, open_list, open_chat, keyed_chat}},
        {"OpenRouter, no model chosen",
         "",
         {test::models_response({"qwen/qwen3-8b"}), test::models_response({"qwen/qwen3-8b"})},
         "unchecked",
         "",
         {keyed_list, open_list}},
        {"llama-server with --api-key, a wrong key",
         "qwen3",
         {test::models_response({"qwen3"}), test::models_response({"qwen3"}), llama_bad_key(),
          llama_bad_key()},
         nullptr,
         refused,
         {keyed_list, open_list, open_chat, keyed_chat}},
        {"llama-server without --api-key",
         "qwen3",
         {test::models_response({"qwen3"}), test::models_response({"qwen3"}), good_stream()},
         "not_needed",
         "",
         {keyed_list, open_list, open_chat}},
    };
    for (const Case& c : cases) {
        // A new server for each case, so answers left over from one cannot be served to the next
        // and the request count starts from zero.
        test::GeminiStandIn stand_in;
        const std::string address = chat_base(stand_in);
        for (const auto& answer : c.answers) stand_in.push(answer);
        // The map is shared by all cases, and the refused ones check that it is empty, so a key
        // kept by an earlier case has to go first.
        fakes.credentials.server_keys.clear();
        // Shared between the test and the reply handed to the command: the reply may be gone once
        // it has settled, while the test still reads the box.
        auto out = std::make_shared<test::SettledBox>();
        handle_command(
            app,
            CommandCall{"settings",
                        "set_server_key",
                        {{"base_url", address}, {"key", "sk-typed-0123"}, {"model", c.model}}},
            std::make_unique<test::CapturingReply>(out));
        const auto settled = out->wait(20s);
        // A settled value without an error reads as "", which is how the table writes success, so
        // one comparison covers both outcomes.
        EXPECT_EQ(settled.error.value_or(""), c.error) << c.server;
        if (c.error.empty()) {
            EXPECT_EQ(settled.value, c.value) << c.server;
            // The key is kept after "unchecked" and "not_needed" as well as "works"; a refusal is
            // what keeps it from being stored.
            EXPECT_EQ(fakes.credentials.server_keys[address], "sk-typed-0123") << c.server;
        } else {
            EXPECT_TRUE(fakes.credentials.server_keys.empty()) << c.server;
        }
        const auto requests = stand_in.requests();
        // Fatal because the loop below indexes asked by the request's number. It also catches a
        // needless extra request, such as a keyed chat after the open one has gone through.
        ASSERT_EQ(requests.size(), c.asked.size()) << c.server;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].method, c.asked[i].method) << c.server << " #" << i;
            EXPECT_EQ(requests[i].header("authorization").has_value(), c.asked[i].keyed)
                << c.server << " #" << i;
            // The list requests are GETs with no JSON body to parse.
            if (requests[i].method != "POST") continue;
            // The smallest real request: one token of the chosen model.
            const json body = json::parse(requests[i].body);
            EXPECT_EQ(body.at("max_tokens"), 1) << c.server;
            EXPECT_EQ(body.at("model"), c.model) << c.server;
        }
    }
}

TEST_F(ProviderRunsTest, TheServerCommandsListModelsAndKeepTheKeyUnderItsAddress) {
    // Sends one command to the settings window's handler and waits until it has settled, so the
    // calls below run strictly one after another and the queued answers are taken in order.
    const auto command = [&](const char* name, json args) {
        auto out = std::make_shared<test::SettledBox>();
        handle_command(app, CommandCall{"settings", name, std::move(args)},
                       std::make_unique<test::CapturingReply>(out));
        return out->wait(20s);
    };
    const std::string base = chat_base(server);
    EXPECT_EQ(command("has_server_key", {{"base_url", base}}).value, json(false));

    // A key the server refuses is not kept.
    server.push(test::body_response(401, test::chat_error_json("bad key")));
    // The list with the key is refused, so one answer is enough: no further question is asked.
    auto refused = command("set_server_key", {{"base_url", base}, {"key", "sk-wrong"}});
    EXPECT_EQ(refused.error,
              "Serveris nepriima rakto. Patikrink, ar nukopijavai visą raktą, ir įrašyk jį "
              "nustatymuose.");
    EXPECT_TRUE(fakes.credentials.server_keys.empty());

    // A list that asks for a key takes this one: it works.
    server.push(test::models_response({"m1"}));
    // The second answer is for the same list asked without the key. Its 401 shows that the server
    // does check keys, so the first success means something.
    server.push(test::body_response(401, test::chat_error_json("no key")));
    EXPECT_EQ(command("set_server_key", {{"base_url", base}, {"key", " sk-good "}}).value,
              json("works"));
    // The spaces around the typed key are gone, and the key is found under the very address the
    // command was given.
    EXPECT_EQ(fakes.credentials.server_keys.at(base), "sk-good");
    EXPECT_EQ(command("has_server_key", {{"base_url", base}}).value, json(true));

    server.push(test::models_response({"b", "a"}));
    // The server lists b before a, and the command returns them sorted.
    EXPECT_EQ(command("list_server_models", {{"base_url", base}}).value, json::array({"a", "b"}));
    // The command was given no key, so this one came from the store, looked up by the address.
    EXPECT_EQ(server.requests().back().header("authorization"), "Bearer sk-good");

    // An empty key takes the stored one away.
    EXPECT_EQ(command("set_server_key", {{"base_url", base}, {"key", ""}}).value, json(nullptr));
    EXPECT_TRUE(fakes.credentials.server_keys.empty());

    // The settings' list follows the chosen server.
    server.push(test::models_response({"llama3.2"}));
    // Unlike list_server_models, this command is given no address: it takes the server from the
    // settings made in SetUp.
    EXPECT_EQ(command("list_models", json::object()).value, json::array({"llama3.2"}));

    // An address without a scheme is turned down with a hint showing the full form, instead of
    // being completed by a guess.
    EXPECT_EQ(command("list_server_models", {{"base_url", "localhost"}}).error,
              "Serverio adresas netinka. Nustatymuose įrašyk visą adresą, pvz., "
              "http://localhost:11434/v1.");
}

// A server per mode: with Gemini as the settings' provider, the e-mail
// analysis and an own mode go to the local server their settings name, a
// fact check stays on Gemini with its search, and each run says who answers.
TEST(ModeServerRuns, EachModeGoesToTheServerItsSettingsNameAndSaysWhichAnswered) {
    test::GeminiStandIn server;
    CurlTransport transport;
    test::FakePlatform fakes;
    App app{fakes.platform()};
    const ProviderChoice local{ProviderKind::openai_compatible, chat_base(server), "qwen3"};
    Settings settings = default_settings();
    settings.model = "gemini-test";
    // Three ways to choose are covered: a mode naming the local server, one set explicitly to a
    // default ProviderChoice, and the summary, left without a choice of its own so that the
    // general provider applies.
    settings.modes[ModeId::laisko_analize].provider = local;
    settings.modes[ModeId::faktu_patikra].provider = ProviderChoice{};
    // The id is what ModeRef::own("ticket") refers to below; the name is for display.
    settings.own_modes = {OwnMode{.id = "ticket",
                                  .name = "Į užduotį",
                                  .instruction = "Turn it into a ticket.",
                                  .provider = local}};
    app.state = std::make_unique<AppState>(
        std::filesystem::temp_directory_path() / "pelkora-mode-server-test-unused.json", settings,
        std::make_shared<GeminiClient>(transport, server.base()));
    fakes.credentials.key = "AIzaGeminiKey";  // the local server needs none
    (void)popup_window(fakes.shell, window::result, 470, 260);
    fakes.desk.foreground_window = ForegroundWindow{0x400001, false};

    struct Case {
        ModeRef mode;
        bool local;
    };
    const Case cases[] = {{ModeId::laisko_analize, true},
                          {ModeId::faktu_patikra, false},
                          {ModeRef::own("ticket"), true},
                          {ModeId::santrauka, false}};
    // i counts requests as well as cases: each run sends exactly one to the shared server, so run
    // i is found at requests().at(i).
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.mode.text());
        // Without this, front() below would still be the first run's start, and the wait could end
        // on an earlier run's finish.
        fakes.shell.log.clear();
        // The queued answer has to be in the format of the protocol expected for this mode, as the
        // two are streamed differently.
        if (c.local)
            server.push(chat_response({delta_json("{}"), delta_json("", "stop")}));
        else
            server.push(test::sse_response({test::text_json("Gerai.")}));
        start_run(app, c.mode, "Laiškas.", {}, false, std::nullopt);
        ASSERT_TRUE(test::wait_until(fakes, [&] { return test::run_ended(fakes); }));
        const auto request = server.requests().at(i);
        const std::string label = c.local ? chat_base(server) + " · qwen3" : "Gemini";
        // The quote and brace after the label pin the whole value and the end of the record, so a
        // longer label would not pass.
        EXPECT_THAT(test::result_events(fakes).front(),
                    HasSubstr(R"("server":")" + label + R"("})"));
        if (c.local) {
            EXPECT_EQ(request.target, "/v1/chat/completions");
            EXPECT_EQ(json::parse(request.body).at("model"), "qwen3");
            EXPECT_FALSE(request.header("x-goog-api-key").has_value());
        } else {
            EXPECT_THAT(request.target, HasSubstr("/models/gemini-test:streamGenerateContent"));
            EXPECT_EQ(request.header("x-goog-api-key"), "AIzaGeminiKey");
            // The search tool goes with the fact check and must be absent from the summary, though
            // both go to the same Gemini model.
            EXPECT_EQ(json::parse(request.body).contains("tools"),
                      c.mode == ModeRef(ModeId::faktu_patikra));
        }
    }
    // This test has no fixture and so no TearDown; the platform is stopped by hand before the
    // locals are destroyed.
    fakes.stop();
}

}  // namespace
}  // namespace pelkora
