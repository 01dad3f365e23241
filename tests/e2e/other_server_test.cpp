// The program answering from another server chosen in the settings: a
// chat-completions stand-in in place of Gemini, a window run and an inline
// run over the user's editor. The user is an Ollama user as they come: no
// Gemini key was ever stored, and no onboarding comes back for one.

#include <gtest/gtest.h>

#include "desktop/editor.hpp"
#include "e2e/scenario.hpp"
#include "fakes/chat_stand_in.hpp"

namespace pelkora {
namespace {

using test::clipboard_text;
using test::delta_json;
using test::eventually;
using test::Piece;
using test::Scenario;

class OtherServer : public Scenario {
protected:
    void start_with(const std::string& text, const std::string& modes = "") {
        onboarded_without_gemini_key(R"("provider": {"kind": "openai_compatible", "base_url": ")" +
                                     test::chat_base(server) + R"(", "model": "llama3.2"})" +
                                     (modes.empty() ? "" : ", " + modes));
        launch();
        ASSERT_TRUE(holds_hotkeys()) << diagnostics();
        editor = std::make_unique<test::Editor>(text);
        ASSERT_TRUE(editor->ready()) << editor->failure();
    }
    std::unique_ptr<test::Editor> editor;
};

TEST_F(OtherServer, AHotkeyRunStreamsTheServersAnswerIntoTheWindow) {
    ASSERT_NO_FATAL_FAILURE(start_with("Rytoj ryte lis, todėl susitikimą perkeliame į kavinę.\n"));
    test::ScriptedResponse answer = test::chat_response(
        {delta_json("Susitikimas "), delta_json("perkeltas."), delta_json("", "stop")});
    answer.body.at(1).delay = std::chrono::milliseconds(1500);
    server.push(answer);

    ASSERT_TRUE(editor->select_all());
    ASSERT_TRUE(editor->press({"ctrl+shift+1"}));
    ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(30))) << diagnostics();
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.target, "/v1/chat/completions");
    EXPECT_NE(request.body.find("\"model\":\"llama3.2\""), std::string::npos) << request.body;
    EXPECT_NE(request.body.find("susitikimą perkeliame"), std::string::npos);
    // The Gemini key stays with Gemini; this server was given none.
    EXPECT_FALSE(request.header("x-goog-api-key").has_value());
    EXPECT_FALSE(request.header("authorization").has_value());
    ASSERT_TRUE(page_shows("result", "Susitikimas perkeltas.")) << page_text("result");
    ASSERT_TRUE(page_shows("result", "Kopijuoti"));
    // Start-up's work was long done by the answer's end: nothing asked for a
    // Gemini key.
    EXPECT_TRUE(hidden("onboarding"));
    EXPECT_FALSE(keyring.read_api_key().has_value());
}

TEST_F(OtherServer, AnInlineModeReplacesTheSelectionWithTheServersAnswer) {
    ASSERT_NO_FATAL_FAILURE(start_with(
        "Labs vakars\nAntra eilutė.\n",
        R"("modes": {"istaisyti": {"enabled": true, "hotkey": "Ctrl+Shift+8", "place": "inline"}})"));
    ASSERT_TRUE(test::set_clipboard("mano iškarpinė"));
    server.push(
        test::chat_response({delta_json("Labas "), delta_json("vakaras"), delta_json("", "stop")}));
    ASSERT_TRUE(editor->select_range(0, 11));
    ASSERT_TRUE(editor->press({"ctrl+shift+8"}));
    ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(30))) << diagnostics();
    EXPECT_EQ(server.requests().at(0).target, "/v1/chat/completions");
    EXPECT_EQ(editor->save_until("Labas vakaras\nAntra eilutė.\n"),
              "Labas vakaras\nAntra eilutė.\n");
    EXPECT_TRUE(eventually([] { return clipboard_text() == "mano iškarpinė"; }))
        << clipboard_text();
    EXPECT_TRUE(hidden("result"));
    EXPECT_TRUE(hidden("onboarding"));
}

}  // namespace
}  // namespace pelkora
