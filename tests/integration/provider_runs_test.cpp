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
    std::vector<std::string> pasted() {
        return fakes.desk.locked([](test::FakeDesk& d) { return d.pasted; });
    }

    test::GeminiStandIn server;
    CurlTransport transport;
    test::FakePlatform fakes;
    App app{fakes.platform()};
};

TEST_F(ProviderRunsTest, AWindowRunStreamsFromTheServerAndAFactCheckSaysItHadNoSearch) {
    fakes.credentials.server_keys[chat_base(server)] = "sk-local-key";
    server.push(chat_response({delta_json("Tiesa"), delta_json(".", "stop")}));
    start_run(app, ModeId::faktu_patikra, "Žemė apvali.", {}, false, std::nullopt);
    ASSERT_TRUE(wait_until([&] { return ended(); }));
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
    EXPECT_EQ(body.at("messages").at(1).at("role"), "user");
    EXPECT_THAT(body.at("messages").at(1).at("content").get<std::string>(),
                HasSubstr("Žemė apvali."));
    // Neither search nor thinking goes to another server.
    EXPECT_EQ(body.size(), 3u);
}

TEST_F(ProviderRunsTest, AnInlineRunPastesTheServersAnswer) {
    fakes.desk.formats = {{"text", "mano"}};
    server.push(chat_response(
        {delta_json("\nIštaisytas "), delta_json("tekstas.\n"), delta_json("", "stop")}));
    start_run(app, ModeId::istaisyti, "Ištaisitas tekstas.", {}, true, WindowHandle{0x400001});
    ASSERT_TRUE(wait_until([&] { return !pasted().empty(); }));
    fakes.stop();
    fakes.loop.drain();
    EXPECT_THAT(pasted(), ElementsAre("Ištaisytas tekstas."));
    EXPECT_THAT(events(), IsEmpty());
    EXPECT_FALSE(server.requests().at(0).header("authorization").has_value());
}

// A stream that stops before the server says it is done: the window shows
// what came with a note that the connection broke (not that the answer was
// too long), and nothing is pasted.
TEST_F(ProviderRunsTest, AnInterruptedAnswerIsShownWithItsOwnNoteAndNeverPasted) {
    fakes.desk.formats = {{"text", "mano"}};
    test::ScriptedResponse open_ended = chat_response({delta_json("Ištaisytas")}, false);
    open_ended.framing = test::Framing::until_close;
    server.push(open_ended);
    start_run(app, ModeId::istaisyti, "Ištaisitas tekstas.", {}, true, WindowHandle{0x400001});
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
    test::UnansweredPort silent;
    const std::string running_base = chat_base(running);
    const std::string silent_base = silent.origin() + "/v1";
    const std::vector<ServerPreset> presets = {
        {"A", gone}, {"B", silent_base}, {"C", running_base}};
    const auto probed = probe_presets(transport, presets, 300ms);
    ASSERT_EQ(probed.size(), 3u);
    EXPECT_EQ(probed[0].preset.name, "C");
    EXPECT_TRUE(probed[0].running);
    EXPECT_EQ(probed[1].preset.name, "A");
    EXPECT_FALSE(probed[1].running);
    EXPECT_EQ(probed[2].preset.name, "B");
    EXPECT_FALSE(probed[2].running);
}

TEST_F(ProviderRunsTest, TheServerCommandsListModelsAndKeepTheKeyUnderItsAddress) {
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
    auto refused = command("set_server_key", {{"base_url", base}, {"key", "sk-wrong"}});
    EXPECT_EQ(refused.error,
              "Serveris nepriima rakto. Patikrink, ar nukopijavai visą raktą, ir įrašyk jį "
              "nustatymuose.");
    EXPECT_TRUE(fakes.credentials.server_keys.empty());

    server.push(test::models_response({"m1"}));
    EXPECT_EQ(command("set_server_key", {{"base_url", base}, {"key", " sk-good "}}).value,
              json(nullptr));
    EXPECT_EQ(fakes.credentials.server_keys.at(base), "sk-good");
    EXPECT_EQ(command("has_server_key", {{"base_url", base}}).value, json(true));

    server.push(test::models_response({"b", "a"}));
    EXPECT_EQ(command("list_server_models", {{"base_url", base}}).value, json::array({"a", "b"}));
    EXPECT_EQ(server.requests().back().header("authorization"), "Bearer sk-good");

    // An empty key takes the stored one away.
    EXPECT_EQ(command("set_server_key", {{"base_url", base}, {"key", ""}}).value, json(nullptr));
    EXPECT_TRUE(fakes.credentials.server_keys.empty());

    // The settings' list follows the chosen server.
    server.push(test::models_response({"llama3.2"}));
    EXPECT_EQ(command("list_models", json::object()).value, json::array({"llama3.2"}));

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
    settings.modes[ModeId::laisko_analize].provider = local;
    settings.modes[ModeId::faktu_patikra].provider = ProviderChoice{};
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
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.mode.text());
        fakes.shell.log.clear();
        if (c.local)
            server.push(chat_response({delta_json("{}"), delta_json("", "stop")}));
        else
            server.push(test::sse_response({test::text_json("Gerai.")}));
        start_run(app, c.mode, "Laiškas.", {}, false, std::nullopt);
        ASSERT_TRUE(test::wait_until(fakes, [&] { return test::run_ended(fakes); }));
        const auto request = server.requests().at(i);
        const std::string label = c.local ? chat_base(server) + " · qwen3" : "Gemini";
        EXPECT_THAT(test::result_events(fakes).front(),
                    HasSubstr(R"("server":")" + label + R"("})"));
        if (c.local) {
            EXPECT_EQ(request.target, "/v1/chat/completions");
            EXPECT_EQ(json::parse(request.body).at("model"), "qwen3");
            EXPECT_FALSE(request.header("x-goog-api-key").has_value());
        } else {
            EXPECT_THAT(request.target, HasSubstr("/models/gemini-test:streamGenerateContent"));
            EXPECT_EQ(request.header("x-goog-api-key"), "AIzaGeminiKey");
            EXPECT_EQ(json::parse(request.body).contains("tools"),
                      c.mode == ModeRef(ModeId::faktu_patikra));
        }
    }
    fakes.stop();
}

}  // namespace
}  // namespace pelkora
