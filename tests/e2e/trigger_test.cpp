// The commands a desktop's own keyboard settings bind where the program
// cannot take global hotkeys: `pelkora --run MODE` and `pelkora --menu`,
// started as a second process while the program runs, or while it does not.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "desktop/editor.hpp"
#include "e2e/scenario.hpp"

namespace pelkora {
namespace {

namespace fs = std::filesystem;
using test::eventually;
using test::Scenario;
using test::text_json;

class Trigger : public Scenario {
protected:
    struct Outcome {
        int code = -1;
        std::string err;
    };

    // Runs the program with `args` to its end, as a desktop shortcut would.
    Outcome trigger(const std::string& args, const std::string& env = "") {
        const auto err = home / "trigger.stderr";
        const std::string command = "env " + env + " " + PELKORA_APP_PATH + " " + args + " 2>" +
                                    err.string() + " >/dev/null";
        const int status = std::system(command.c_str());
        std::ifstream in(err);
        std::ostringstream text;
        text << in.rdbuf();
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
    }

    void open_editor(const std::string& text) {
        editor = std::make_unique<test::Editor>(text);
        ASSERT_TRUE(editor->ready()) << editor->failure();
    }
    std::unique_ptr<test::Editor> editor;
};

TEST_F(Trigger, RunModeTakesTheSelectionAndAnswersAsItsHotkeyWould) {
    onboarded();
    launch();
    ASSERT_TRUE(ready()) << diagnostics();
    ASSERT_NO_FATAL_FAILURE(open_editor("Pirma eilutė.\nSusitikimas rytoj devintą.\n"));
    server.push(test::sse_response({text_json("Susitikimas rytoj.")}));
    ASSERT_TRUE(editor->select_range(14, 26));

    const auto run = trigger("--run vienu_sakiniu");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_TRUE(generations_reach(1)) << diagnostics();
    EXPECT_NE(generations()[0].body.find("Susitikimas rytoj devintą."), std::string::npos);
    EXPECT_EQ(generations()[0].body.find("Pirma eilutė"), std::string::npos);
    ASSERT_TRUE(page_shows("result", "Vienu sakiniu")) << diagnostics();
    EXPECT_TRUE(page_shows("result", "Susitikimas rytoj."));
    EXPECT_TRUE(eventually([&] { return shown("result").has_value(); }));
    EXPECT_EQ(programs.size(), 1u);
    EXPECT_FALSE(program().wait_exit(std::chrono::milliseconds(0)))
        << "the request is no reason to end";
}

TEST_F(Trigger, MenuOpensTheModeMenuOverTheSelection) {
    onboarded();
    launch();
    ASSERT_TRUE(ready()) << diagnostics();
    ASSERT_NO_FATAL_FAILURE(open_editor("Rytoj ryte lis.\n"));
    server.push(test::sse_response({text_json("Lis.")}));
    ASSERT_TRUE(editor->select_all());

    const auto menu = trigger("--menu");
    EXPECT_EQ(menu.code, 0) << menu.err;
    ASSERT_TRUE(page_shows("menu", "Ką daryti su tekstu?")) << diagnostics();
    ASSERT_TRUE(eventually([&] { return shown("menu").has_value(); }));
    // The selection was captured: picking a mode runs it on that text.
    ASSERT_TRUE(keys("2"));
    ASSERT_TRUE(generations_reach(1)) << diagnostics();
    EXPECT_NE(generations()[0].body.find("Rytoj ryte lis."), std::string::npos);
}

TEST_F(Trigger, AskOpensTheMenuWithItsFieldReadyForAnInstruction) {
    onboarded();
    launch();
    ASSERT_TRUE(ready()) << diagnostics();
    ASSERT_NO_FATAL_FAILURE(open_editor("Rytoj ryte lis.\n"));
    server.push(test::sse_response({text_json("Rain tomorrow.")}));
    ASSERT_TRUE(editor->select_all());

    const auto asked = trigger("--ask");
    EXPECT_EQ(asked.code, 0) << asked.err;
    ASSERT_TRUE(eventually([&] { return shown("menu").has_value(); })) << diagnostics();
    ASSERT_TRUE(eventually([&] {
        const auto r = read("menu", "document.activeElement && document.activeElement.className");
        return r && r->value == "ask-field";
    }));
    ASSERT_TRUE(type("Translate to English"));
    ASSERT_TRUE(keys("Return"));
    ASSERT_TRUE(generations_reach(1)) << diagnostics();
    const auto body = nlohmann::json::parse(generations()[0].body);
    EXPECT_EQ(body["contents"][0]["parts"][0]["text"],
              "Instruction: Translate to English\nText:\nRytoj ryte lis.\n");
}

TEST_F(Trigger, WithNothingRunningItSaysSoAndStartsNothing) {
    for (const std::string args : {"--run santrauka", "--menu"}) {
        const auto outcome = trigger(args, "XDG_CONFIG_HOME=" + (home / "config").string());
        EXPECT_EQ(outcome.code, 1) << args;
        EXPECT_EQ(outcome.err, "pelkora: Pelkora neveikia: pirma ją paleisk.\n") << args;
    }
    // Nothing was left behind to answer a plain start: it starts as the first.
    EXPECT_FALSE(settings().has_value());
    const auto bad = trigger("--run nera_tokio");
    EXPECT_EQ(bad.code, 2);
    EXPECT_NE(bad.err.find("nežinomas režimas „nera_tokio“"), std::string::npos) << bad.err;
}

// Without a session bus the request travels over the runtime directory's
// socket. The keyring lives on the bus, so this user has no key: the run
// reaches the result window to say so, which is enough to know it arrived.
TEST_F(Trigger, WithoutASessionBusTheRequestStillArrives) {
    const std::string no_bus = "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string();
    const std::string runtime = "XDG_RUNTIME_DIR=" + (home / "run").string();
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
    write_settings(R"({"onboarded": true})");
    programs.push_back(std::make_unique<test::ProgramUnderTest>(
        PELKORA_APP_PATH, home / "config", home / "nobus.stderr",
        std::vector<std::string>{
            "HOME=" + (home / "home").string(), "PELKORA_API_BASE=" + server.base(),
            "PELKORA_TEST_READOUT=" + readout_path().string(), no_bus, runtime}));
    ASSERT_TRUE(ready()) << diagnostics();
    ASSERT_NO_FATAL_FAILURE(open_editor("Be rakto.\n"));
    ASSERT_TRUE(editor->select_all());

    const auto run = trigger("--run santrauka", no_bus + " " + runtime);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(eventually([&] { return shown("result").has_value(); })) << diagnostics();

    programs.clear();
    const auto gone = trigger("--menu", no_bus + " " + runtime);
    EXPECT_EQ(gone.code, 1);
    EXPECT_NE(gone.err.find("Pelkora neveikia"), std::string::npos) << gone.err;
}

}  // namespace
}  // namespace pelkora
