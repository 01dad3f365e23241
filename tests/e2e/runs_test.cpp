// Runs started the way a user starts them: a hotkey or the menu over a
// selection in the editor, the answer in the result window or pasted back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/editor.hpp"
#include "e2e/scenario.hpp"

namespace pelkora {
namespace {

using test::clipboard_text;
using test::eventually;
using test::Piece;
using test::Scenario;
using test::sse_event;
using test::text_json;

// Drives whole runs from key press to answer: text is selected in a real editor, a hotkey or the
// menu starts the run, a scripted server replies, and the test reads the result page, the editor's
// saved text or the clipboard. Most tests begin with start_with, while those about start-up and
// released pages order the steps themselves. Answers are queued before the press that needs them.
// Waits are polled, since the program, its pages and the editor work on their own time.
class Runs : public Scenario {
protected:
    // An onboarded user with the program running and the editor open on `text`.
    void start_with(const std::string& text, const std::string& extra_settings = "") {
        onboarded(extra_settings);
        launch();
        // A failed ASSERT leaves only this helper, not the test that called it, so callers wrap
        // start_with in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(holds_hotkeys()) << diagnostics();
        editor = std::make_unique<test::Editor>(text);
        ASSERT_TRUE(editor->ready()) << editor->failure();
    }
    // Empty until a test opens it, because the text differs by test and some need the editor
    // before the program starts.
    std::unique_ptr<test::Editor> editor;
};

TEST_F(Runs, AModeHotkeyOpensTheAnswerAtThePointerStreamsItCopiesItAndEscHidesIt) {
    ASSERT_NO_FATAL_FAILURE(start_with("Rytoj ryte lis, todėl susitikimą perkeliame į kavinę.\n"));
    ASSERT_TRUE(test::set_clipboard("mano iškarpinė"));
    // The second half comes only after a pause, so the page is seen mid-stream.
    test::ScriptedResponse answer;
    answer.headers = {{"Content-Type", "text/event-stream"}};
    // The outer spaces and the final line break are there for the copy check: joined, the pieces
    // read "  Susitikimas **perkeltas** į kavinę.\n", and the copy must lose both ends but keep
    // the asterisks.
    answer.body = {Piece{sse_event(text_json("  Susitikimas **perkeltas** "))},
                   Piece{sse_event(text_json("į kavinę.\n")), std::chrono::milliseconds(4000)}};
    server.push(answer);

    ASSERT_TRUE(editor->select_all());
    ASSERT_TRUE(move_pointer(600, 300));
    ASSERT_TRUE(editor->press({"ctrl+shift+1"}));
    std::optional<test::XWindowInfo> window;
    // The window is kept from the same look that found it, so the position checked below belongs
    // to that moment.
    ASSERT_TRUE(eventually([&] { return (window = shown("result")).has_value(); }))
        << diagnostics();
    // The window opens 16 px right of and below the pointer: 600 + 16 and 300 + 16.
    EXPECT_EQ(window->x, 616);
    EXPECT_EQ(window->y, 316);
    EXPECT_EQ(window->width, 470);
    ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(30)));
    EXPECT_NE(server.requests()[0].body.find("susitikimą perkeliame"), std::string::npos);

    // Mid-stream: the first part shows, the run can still be cancelled.
    EXPECT_TRUE(eventually([&] {
        // One reading serves all three conditions. With separate readings the second piece could
        // arrive in between, and the page would never be seen half-written.
        const auto text = page_text("result");
        return text.find("Susitikimas perkeltas") != std::string::npos &&
               text.find("Atšaukti") != std::string::npos &&
               text.find("į kavinę") == std::string::npos;
    })) << page_text("result");
    ASSERT_TRUE(page_shows("result", "Susitikimas perkeltas į kavinę.")) << page_text("result");
    ASSERT_TRUE(page_shows("result", "Kopijuoti"));
    // Checked before Copy is clicked, which puts the answer in the clipboard instead.
    EXPECT_TRUE(eventually([] { return clipboard_text() == "mano iškarpinė"; }))
        << clipboard_text();

    // Copy gives the answer as written, trimmed; not the rendered page.
    ASSERT_TRUE(click("result", "button.fab", "Kopijuoti"));
    EXPECT_TRUE(eventually([] {
        return clipboard_text() == "Susitikimas **perkeltas** į kavinę.";
    })) << clipboard_text();
    EXPECT_TRUE(page_shows("result", "Nukopijuota"));

    probe.tap(XK_Escape);
    EXPECT_TRUE(eventually([&] { return hidden("result"); }));
}

// A press the moment the program has started, with the result page still
// loading: the window opens and the page shows the answer that came before
// it could listen.
TEST_F(Runs, APressRightAfterStartUpIsAnsweredInTheWindow) {
    // The editor is opened and its text selected before the launch, so that only ready() stands
    // between start-up and the press. start_with would open the editor after the launch and give
    // the page time to load.
    editor = std::make_unique<test::Editor>("Rytoj ryte lis.\n");
    ASSERT_TRUE(editor->ready()) << editor->failure();
    ASSERT_TRUE(editor->select_all());
    server.push(test::sse_response({text_json("Lis.")}));
    onboarded();
    launch();
    ASSERT_TRUE(ready()) << diagnostics();
    ASSERT_TRUE(editor->press({"ctrl+shift+2"}));
    ASSERT_TRUE(page_shows("result", "Kopijuoti")) << diagnostics() << page_text("result");
    const std::string text = page_text("result");
    const auto answer = text.find("Lis.");
    ASSERT_NE(answer, std::string::npos) << text;
    // Searching again from one past the first match finds an answer that was shown twice.
    EXPECT_EQ(text.find("Lis.", answer + 1), std::string::npos) << text;
    ASSERT_EQ(generations().size(), 1u);
    EXPECT_NE(generations()[0].body.find("Rytoj ryte lis."), std::string::npos);
}

// Web processes below `pid` (the sandbox puts bwrap in between).
int web_processes(pid_t pid) {
    int count = 0;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    // Linux cuts the name in comm to 15 characters, so WebKitWebProcess is listed without its last
    // letter.
    if (name.rfind("WebKitWebProces", 0) == 0) ++count;
    std::error_code error;
    // Children are listed under the thread that started them, so every thread has to be visited.
    // With the error code, a process that has already gone gives an empty walk instead of an
    // exception.
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        // A list that can't be opened yields no pids and adds nothing. The recursion counts a web
        // process at any depth, so bwrap in between doesn't hide it.
        std::ifstream children(task.path() / "children");
        for (pid_t child; children >> child;) count += web_processes(child);
    }
    return count;
}

// After the idle time with nothing shown (here two seconds) the pages are let
// go; the next press starts them again and its answer shows in the window.
TEST_F(Runs, APressAfterThePagesWereLetGoIsAnsweredInTheWindow) {
    onboarded();
    launch({"PELKORA_TEST_IDLE_RELEASE_MS=2000"});
    ASSERT_TRUE(holds_hotkeys()) << diagnostics();
    editor = std::make_unique<test::Editor>("Rytoj ryte lis.\n");
    ASSERT_TRUE(editor->ready()) << editor->failure();
    // The press must wait for the count to reach zero, or it would be answered by pages that were
    // still loaded.
    ASSERT_TRUE(eventually([&] { return web_processes(program().pid()) == 0; })) << diagnostics();

    server.push(test::sse_response({text_json("Lis.")}));
    ASSERT_TRUE(editor->select_all());
    ASSERT_TRUE(editor->press({"ctrl+shift+2"}));
    ASSERT_TRUE(page_shows("result", "Kopijuoti")) << diagnostics() << page_text("result");
    const std::string text = page_text("result");
    const auto answer = text.find("Lis.");
    ASSERT_NE(answer, std::string::npos) << text;
    EXPECT_EQ(text.find("Lis.", answer + 1), std::string::npos) << text;
    EXPECT_EQ(web_processes(program().pid()), 1);
}

TEST_F(Runs, NearTheScreenCornerTheWindowOpensLeftOfThePointerAboveThePanel) {
    ASSERT_NO_FATAL_FAILURE(start_with("Rytoj ryte lis.\n"));
    server.push(test::sse_response({text_json("Lis.")}));
    ASSERT_TRUE(editor->select_all());
    // Neither usual side has room: to the right the window would reach 1700 + 16 + 470 = 2186, and
    // below it would start at 1030 + 16 = 1046, already past the work area's end at 1040. It is
    // expected at x = 1214 instead.
    ASSERT_TRUE(move_pointer(1700, 1030));
    ASSERT_TRUE(editor->press({"ctrl+shift+2"}));
    ASSERT_TRUE(page_shows("result", "Kopijuoti")) << diagnostics();
    const auto window = shown("result");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->x, 1700 - 470 - 16);
    // Resting on the work area's bottom edge (the panel takes the last 40 px).
    EXPECT_LE(window->y + window->height, 1040);
    EXPECT_GE(window->y, 0);
}

TEST_F(Runs, AnInlineModeSetInTheSettingsReplacesTheSelectionAndKeepsTheClipboard) {
    ASSERT_NO_FATAL_FAILURE(start_with("Labs vakars\nAntra eilutė.\n"));
    // The user opens the settings the way a second start of the program does.
    answer_model_list();
    launch();
    ASSERT_TRUE(page_shows("settings", "Ištaisyti")) << diagnostics();
    ASSERT_TRUE(model_list_asked());
    // The row is found by the start of its label, and the second button of its switch is the one
    // that reads "Vietoje".
    ASSERT_TRUE(
        click_element("settings",
                      "[...document.querySelectorAll('.row')]"
                      ".find(r => r.querySelector('.nm').textContent.startsWith('Ištaisyti'))"
                      ".querySelector('.seg button:nth-child(2)')"));
    ASSERT_TRUE(eventually([&] {
        const auto r =
            read("settings",
                 "[...document.querySelectorAll('.row')].find(r => r.querySelector('.nm')"
                 ".textContent.startsWith('Ištaisyti')).querySelector('.seg .on').textContent");
        return r && r->value == "Vietoje";
    }));
    ASSERT_TRUE(click("settings", "button.fab", "Išsaugoti"));
    ASSERT_TRUE(page_shows("settings", "Išsaugota"));
    EXPECT_EQ(settings().value_or(nlohmann::json{})["modes"]["istaisyti"]["place"], "inline");
    probe.tap(XK_Escape);
    ASSERT_TRUE(eventually([&] { return hidden("settings"); }));

    ASSERT_TRUE(test::set_clipboard("mano iškarpinė"));
    server.push(test::sse_response({text_json("Labas vakaras")}));
    ASSERT_TRUE(editor->select_range(0, 11));
    ASSERT_TRUE(editor->press({"ctrl+shift+8"}));
    // Generations are counted here, not all requests, because the settings page has already asked
    // the server for the model list.
    ASSERT_TRUE(generations_reach(1)) << diagnostics();
    EXPECT_NE(generations()[0].body.find("Labs vakars"), std::string::npos);
    // Saving only once the paste is done: the clipboard holds the user's text again.
    EXPECT_TRUE(eventually([] { return clipboard_text() == "mano iškarpinė"; }));
    // The look above can succeed before the paste has begun, since the clipboard held this same
    // text at the press. The pause leaves time for the paste to borrow the clipboard and return it
    // before the second look.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(eventually([] { return clipboard_text() == "mano iškarpinė"; }))
        << clipboard_text();
    EXPECT_EQ(editor->save_until("Labas vakaras\nAntra eilutė.\n"),
              "Labas vakaras\nAntra eilutė.\n");
    EXPECT_TRUE(hidden("result"));
}

TEST_F(Runs, TheMenuHotkeyThenADigitRunsThePickedModeOnTheSelection) {
    ASSERT_NO_FATAL_FAILURE(start_with("Pirma eilutė.\nSusitikimas rytoj devintą.\n"));
    server.push(test::sse_response({text_json("Susitikimas rytoj.")}));
    // Start and length in characters: the first line with its break takes 14, and "Susitikimas
    // rytoj devintą." is 26.
    ASSERT_TRUE(editor->select_range(14, 26));
    ASSERT_TRUE(editor->press({"ctrl+space"}));
    ASSERT_TRUE(page_shows("menu", "Ką daryti su tekstu?")) << diagnostics();
    ASSERT_TRUE(eventually([&] { return shown("menu").has_value(); }));
    ASSERT_TRUE(keys("2"));
    ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(30))) << diagnostics();
    EXPECT_NE(server.requests()[0].body.find("Susitikimas rytoj devintą."), std::string::npos);
    EXPECT_EQ(server.requests()[0].body.find("Pirma eilutė"), std::string::npos);
    ASSERT_TRUE(page_shows("result", "Vienu sakiniu"));
    EXPECT_TRUE(page_shows("result", "Susitikimas rytoj."));
    EXPECT_TRUE(eventually([&] { return hidden("menu"); }));
}

TEST_F(Runs, NothingSelectedAndKeysHeldTooLongAreToldApart) {
    ASSERT_NO_FATAL_FAILURE(start_with("Be žymėjimo.\n"));
    ASSERT_TRUE(editor->press({"ctrl+End"}));
    ASSERT_TRUE(editor->press({"ctrl+shift+1"}));
    ASSERT_TRUE(page_shows("result", "Nepažymėtas tekstas"))
        << page_text("result") << "\n"
        << server.requests().size() << " requests\n"
        << diagnostics();
    probe.tap(XK_Escape);
    ASSERT_TRUE(eventually([&] { return hidden("result"); }));

    // The hotkey pressed and its keys kept down past the wait for letting go.
    ASSERT_TRUE(editor->select_all());
    // The keys below come straight from xdotool rather than through editor->press, so the editor
    // is given the focus first.
    ASSERT_TRUE(editor->focus());
    ASSERT_TRUE(xdotool("keydown ctrl+shift+1"));
    // The outcome is kept and judged only after the keys are released. An assertion here could end
    // the test with Ctrl and Shift still down, and they would spoil whatever is typed next.
    const bool told = page_shows("result", "Atleisk klavišus");
    ASSERT_TRUE(xdotool("keyup ctrl+shift+1"));
    EXPECT_TRUE(told) << page_text("result") << diagnostics();
    // Covers both halves of the test: neither the empty selection nor the held keys may reach the
    // server.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Runs, AFactCheckRefusedSearchIsAnsweredWithoutItAndSaysSoUnderTheSources) {
    ASSERT_NO_FATAL_FAILURE(start_with("Žemė yra plokščia.\n"));
    server.push(test::per_minute_limit_response());
    const std::string answer = R"({"candidates": [{"content": {"role": "model", "parts": [{"text":
        "[MELAS] Žemė plokščia – Žemė yra rutulio formos.\n"}]}, "groundingMetadata": {"groundingChunks":
        [{"web": {"uri": "https://lt.wikipedia.org/wiki/Žemė", "title": "Vikipedija"}}]}}]})";
    // Parsing and dumping puts the JSON on one line. A line break inside it would end the event's
    // data line early.
    server.push(test::sse_response({nlohmann::json::parse(answer).dump()}));

    ASSERT_TRUE(editor->select_all());
    ASSERT_TRUE(editor->press({"ctrl+shift+3"}));
    ASSERT_TRUE(page_shows("result", "Patikrinta teiginių: 1."))
        << page_text("result") << diagnostics();
    // The refused try with search and the one repeated without it, and no third.
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_NE(server.requests()[0].body.find("google_search"), std::string::npos);
    EXPECT_EQ(server.requests()[1].body.find("google_search"), std::string::npos);
    const std::string text = page_text("result");
    EXPECT_NE(text.find("Žemė plokščia – Žemė yra rutulio formos."), std::string::npos) << text;
    EXPECT_NE(text.find("Patikrinta be paieškos internete"), std::string::npos) << text;
    EXPECT_NE(text.find("Šaltiniai: Vikipedija"), std::string::npos) << text;
    // The note sits under the answer, the sources under the note.
    const auto order =
        read("result",
             "[...document.querySelectorAll('.main > .content, .main > .note, .main > .src')]"
             ".map(e => e.className).join(' ')");
    ASSERT_TRUE(order);
    // querySelectorAll returns elements in document order, whatever the order of its selectors, so
    // the joined class names give the order on the page.
    EXPECT_EQ(order->value, "content note src");
}

TEST_F(Runs, ProofreadingInTheWindowShowsTheWordsItChanged) {
    ASSERT_NO_FATAL_FAILURE(start_with("Labs vakars visiems\n"));
    server.push(test::sse_response({text_json("Labas vakaras visiems")}));
    ASSERT_TRUE(editor->select_range(0, 19));
    ASSERT_TRUE(editor->press({"ctrl+shift+8"}));
    ASSERT_TRUE(page_shows("result", "Kopijuoti")) << page_text("result") << diagnostics();
    const auto diff =
        read("result",
             "JSON.stringify([...document.querySelectorAll('.content del, .content ins')]"
             ".map(e => e.tagName + ':' + e.textContent.trim()))");
    ASSERT_TRUE(diff);
    // Each changed word is a deletion followed by its insertion, and the unchanged "visiems" is in
    // neither. The two pairs are the two changes counted below.
    EXPECT_EQ(diff->value, R"(["DEL:Labs","INS:Labas","DEL:vakars","INS:vakaras"])");
    EXPECT_TRUE(page_shows("result", "Priimta 2 iš 2"));
    // The editor's text is left alone.
    EXPECT_EQ(editor->save().value_or(""), "Labs vakars visiems\n");
}

}  // namespace
}  // namespace pelkora
