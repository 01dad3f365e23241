// Every view as a screen reader meets it: the real program with its
// accessibility bridge on, its windows read through AT-SPI (at-spi2-core's
// bus, Debian's pyatspi in tests/e2e/atspi_tree.py) in each state a user
// brings it to, against a table of the roles and names each state must show,
// and what the live regions hold: nothing while an answer streams, then the
// whole answer as shown.
//
// The other desktop tests run without the bridge (the session scripts set
// NO_AT_BRIDGE); only this scenario's programs and accessibility bus have it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/command_output.hpp"
#include "desktop/editor.hpp"
#include "e2e/scenario.hpp"

namespace pelkora {
namespace {

using test::eventually;
using test::output_of;
using test::Scenario;
using test::text_json;

constexpr const char* kBusLauncher = "/usr/libexec/at-spi-bus-launcher";
constexpr const char* kPython = "/usr/bin/python3";  // the system's, which has pyatspi
const std::string kTreeScript = PELKORA_E2E_DIR "/atspi_tree.py";

// One line of the table: in this state, an object of this role whose name
// (or, with `in_text`, whose text) holds `heard`, written as heard: in lower
// case, since a style's capitals reach the names. `has`, when given, is a
// state the object must be in or an attribute ("live=polite") it must have.
struct Row {
    const char* state;
    const char* role;
    const char* heard;
    const char* has = nullptr;
    bool in_text = false;
};

// Roles as AT-SPI names them from what the pages declare: role="status" is a
// status bar, role="alert" a notification, a switch or a button with
// aria-pressed a toggle button, a listbox's options list items, a tab panel
// a scroll pane, a role="group" a panel, role="region" a landmark.
const std::vector<Row> kTable = {
    // The first start.
    {"onboarding", "document web", "pelkora"},
    {"onboarding", "heading", "pelkora"},
    {"onboarding", "push button", "uždaryti", "keyshortcuts=Escape"},
    {"onboarding", "image", "1 žingsnis iš 3"},
    {"onboarding", "push button", "pradėti"},
    {"onboarding key", "password text", "įklijuok raktą čia"},
    {"onboarding key", "status bar", "", "live=polite"},
    {"onboarding key", "status bar", "google nepriima šio rakto", nullptr, true},

    // The menu over a selection.
    {"menu", "heading", "ką daryti su tekstu?"},
    {"menu", "list box", "ką daryti su tekstu?"},
    {"menu", "list item", "1 santrauka", "selected"},
    {"menu", "list item", "1 santrauka", "keyshortcuts=1"},
    {"menu", "list item", "0 vertimas", "keyshortcuts=0"},
    {"menu", "entry", "parašyk, ką daryti su tekstu…"},
    {"menu", "push button", "uždaryti"},

    // A summary while it streams: the answer busy, the live regions silent.
    {"streaming", "frame", "santrauka – pelkora"},
    {"streaming", "document web", "santrauka – pelkora"},
    {"streaming", "heading", "santrauka"},
    {"streaming", "landmark", "atsakymas", "busy"},
    {"streaming", "push button", "atšaukti"},
    {"streaming", "notification", "", "live=assertive"},

    // Done: its actions, and the status region holding it as shown.
    {"answered", "frame", "santrauka – pelkora"},
    {"answered", "landmark", "atsakymas"},
    {"answered", "push button", "kopijuoti"},
    {"answered", "push button", "įklijuoti"},
    {"answered", "push button", "iš naujo"},
    {"answered", "push button", "istorija"},
    {"answered", "entry", "klausk toliau…"},
    {"answered", "status bar", "sutartis galioja vienerius metus.", "live=polite", true},

    // A follow-up's answer under it.
    {"follow-up", "landmark", "pokalbis"},
    {"follow-up", "entry", "klausk toliau…"},
    {"follow-up", "status bar", "įspėjus prieš 30 dienų.", nullptr, true},

    // The history.
    {"history", "heading", "istorija"},
    {"history", "entry", "ieškoti istorijoje…"},
    {"history", "list", "istorija"},
    {"history", "push button", "sutartis galioja metus"},
    {"history", "push button", "kopijuoti"},
    {"history", "push button", "pašalinti"},

    // An error, said as an alert.
    {"error", "frame", "santrauka – pelkora"},
    {"error", "heading", "raktas netinka"},
    {"error", "push button", "nustatymai"},
    {"error", "push button", "gerai"},
    {"error", "notification", "raktas netinka. google nepriima šio rakto", "live=assertive", true},

    // The settings, tab by tab.
    {"settings", "page tab list", "nustatymų skirtukai"},
    {"settings", "page tab", "režimai", "selected"},
    {"settings", "page tab", "bendri"},
    {"settings", "page tab", "raktas"},
    {"settings", "page tab", "apie"},
    {"settings", "scroll pane", "režimai"},
    {"settings", "toggle button", "santrauka", "checked"},
    {"settings", "toggle button", "santrauka: ctrl+shift+1"},
    {"settings", "panel", "santrauka"},
    {"settings", "toggle button", "lange", "pressed"},
    {"settings", "panel", "kas atsako šiam režimui"},
    {"settings", "toggle button", "numatytasis serveris", "pressed"},
    {"settings", "toggle button", "gemini"},
    {"settings", "push button", "išsaugoti"},
    {"settings Bendri", "page tab", "bendri", "selected"},
    {"settings Bendri", "scroll pane", "bendri"},
    {"settings Bendri", "toggle button", "bendras klavišas: ctrl+space"},
    {"settings Bendri", "combo box", "modelis"},
    {"settings Bendri", "toggle button", "šviesi", "pressed"},
    {"settings Raktas", "page tab", "raktas", "selected"},
    {"settings Raktas", "scroll pane", "raktas"},
    {"settings Raktas", "password text", "įklijuok raktą čia"},
    {"settings Raktas", "push button", "tikrinti ir išsaugoti"},
    {"settings Apie", "page tab", "apie", "selected"},
    {"settings Apie", "scroll pane", "apie"},
};

bool row_matches(const Row& row, const nlohmann::json& n) {
    if (n.value("role", "") != row.role) return false;
    const std::string heard = n.value(row.in_text ? "heard_text" : "heard", "");
    if (heard.find(row.heard) == std::string::npos) return false;
    if (row.has == nullptr) return true;
    const std::string has = row.has;
    const auto eq = has.find('=');
    if (eq == std::string::npos) {
        for (const auto& s : n.value("states", nlohmann::json::array()))
            if (s == has) return true;
        return false;
    }
    const auto attrs = n.value("attrs", nlohmann::json::object());
    const auto it = attrs.find(has.substr(0, eq));
    return it != attrs.end() && *it == has.substr(eq + 1);
}

class ScreenReader : public Scenario {
protected:
    void SetUp() override {
        Scenario::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // This test's programs only: the session keeps the bridge off for all.
        ::unsetenv("NO_AT_BRIDGE");
        ASSERT_EQ(::access(kBusLauncher, X_OK), 0) << "at-spi2-core is not installed";
        ASSERT_EQ(std::system((std::string(kPython) + " -c 'import pyatspi' 2>/dev/null").c_str()),
                  0)
            << "python3-pyatspi is not installed";
        // The scenario's own accessibility bus, ended with it rather than left
        // running by the session bus's activation.
        launcher = std::make_unique<test::ProgramUnderTest>(kBusLauncher, home / "config",
                                                            home / "atspi.stderr");
        ASSERT_TRUE(eventually([] {
            return output_of(
                       "dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                       "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "
                       "string:org.a11y.Bus 2>/dev/null")
                       .find("boolean true") != std::string::npos;
        })) << "the accessibility bus did not start";
    }

    void TearDown() override {
        programs.clear();
        launcher.reset();
        Scenario::TearDown();
    }

    // The program's windows on screen, as AT-SPI has them.
    nlohmann::json tree() {
        const std::string out =
            output_of("timeout 60 " + std::string(kPython) + " " + kTreeScript + " tree " +
                      std::to_string(program().pid()) + " 2>/dev/null");
        auto doc = nlohmann::json::parse(out, nullptr, false);
        return doc.is_object() ? doc : nlohmann::json::object();
    }
    static std::string describe(const nlohmann::json& doc) {
        std::ostringstream s;
        for (const auto& frame : doc.value("frames", nlohmann::json::array()))
            for (const auto& n : frame["nodes"]) {
                s << std::string(2 * n.value("depth", 0), ' ') << n.value("role", "") << " \""
                  << n.value("name", "") << "\"";
                const auto text = n["text"].is_string() ? n["text"].get<std::string>() : "";
                if (!text.empty()) s << " text=\"" << text.substr(0, 100) << "\"";
                for (const auto& st : n["states"]) s << " " << st.get<std::string>();
                for (const auto& [k, v] : n["attrs"].items())
                    if (k == "live" || k == "keyshortcuts") s << " " << k << "=" << v;
                s << "\n";
            }
        return s.str();
    }

    // Waits until the tree shows every row of `state`: the engine builds its
    // tree after the page has drawn, and a busy machine takes its time.
    void expect_state(const std::string& state) {
        nlohmann::json doc;
        std::vector<const Row*> left;
        const bool ok = eventually(
            [&] {
                doc = tree();
                left.clear();
                for (const auto& row : kTable) {
                    if (row.state != state) continue;
                    bool found = false;
                    for (const auto& frame : doc.value("frames", nlohmann::json::array()))
                        for (const auto& n : frame["nodes"]) found = found || row_matches(row, n);
                    if (!found) left.push_back(&row);
                }
                return left.empty();
            },
            std::chrono::seconds(60));
        std::ostringstream why;
        for (const Row* row : left)
            why << "  no " << row->role << (row->in_text ? " with text \"" : " named \"")
                << row->heard << "\"" << (row->has ? std::string(" and ") + row->has : "") << "\n";
        last_tree = doc;
        EXPECT_TRUE(ok) << "in the state \"" << state << "\":\n"
                        << why.str() << "the tree:\n"
                        << describe(doc);
    }

    std::unique_ptr<test::ProgramUnderTest> launcher;
    // The text of the live region of that politeness ("polite": the status
    // region, "assertive": the alert) in the tree expect_state read last.
    std::string live_text(const std::string& live) {
        for (const auto& frame : last_tree.value("frames", nlohmann::json::array()))
            for (const auto& n : frame["nodes"])
                if (n["attrs"].value("live", "") == live)
                    return n["text"].is_string() ? n["text"].get<std::string>() : "";
        return "<no " + live + " region>";
    }

    nlohmann::json last_tree;  // as the last expect_state read it
};

TEST_F(ScreenReader, TheFirstStartAndARefusedKeyAreRead) {
    launch();
    ASSERT_TRUE(eventually([&] { return shown("onboarding").has_value(); })) << diagnostics();
    ASSERT_TRUE(page_shows("onboarding", "Sveiki atvykę į")) << diagnostics();
    expect_state("onboarding");

    ASSERT_TRUE(click_until("onboarding", "button.fab", "Pradėti →", "Nemokamas Gemini raktas"));
    server.push(test::bad_key_response());
    ASSERT_TRUE(type_into("onboarding", "document.querySelector('input.field')",
                          "AIzaSurelyNotAValidKey0000"));
    ASSERT_TRUE(click("onboarding", "button.fab", "Toliau →"));
    ASSERT_TRUE(page_shows("onboarding", "Google nepriima šio rakto")) << page_text("onboarding");
    expect_state("onboarding key");
}

TEST_F(ScreenReader, TheMenuAnAnswerAsItStreamsAndDoneAFollowUpAndTheHistoryAreRead) {
    onboarded();
    launch();
    ASSERT_TRUE(holds_hotkeys()) << diagnostics();
    test::Editor editor("Sutartis galioja metus. Nutraukti galima ispejus prie 30 d.\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();

    ASSERT_TRUE(editor.select_all());
    ASSERT_TRUE(editor.press({"ctrl+space"}));
    ASSERT_TRUE(eventually([&] { return shown("menu").has_value(); })) << diagnostics();
    ASSERT_TRUE(page_shows("menu", "Ką daryti su tekstu?")) << diagnostics();
    expect_state("menu");

    // The rest of the answer comes long after its first words, so that the
    // tree is read while it streams. The Markdown is drawn, and not read out.
    test::ScriptedResponse answer;
    answer.headers = {{"Content-Type", "text/event-stream"}};
    answer.body = {test::Piece{test::sse_event(text_json("Sutartis galioja "))},
                   test::Piece{test::sse_event(text_json("**vienerius")), std::chrono::seconds(20)},
                   test::Piece{test::sse_event(text_json(" metus**."))}};
    server.push(answer);
    ASSERT_TRUE(keys("1"));
    ASSERT_TRUE(page_shows("result", "Sutartis galioja")) << diagnostics();
    expect_state("streaming");
    // No token is put in the status region while the answer streams.
    EXPECT_EQ(live_text("polite"), "") << describe(last_tree);
    ASSERT_TRUE(page_shows("result", "Kopijuoti", std::chrono::seconds(60))) << page_text("result");
    expect_state("answered");
    // The whole answer, once, as shown: without the Markdown's stars.
    EXPECT_EQ(live_text("polite"), "Sutartis galioja vienerius metus.") << describe(last_tree);

    server.push(test::sse_response({text_json("Įspėjus prieš **30 dienų**.")}));
    ASSERT_TRUE(type_into("result", "document.querySelector('.follow-field')", "Kaip nutraukti?"));
    ASSERT_TRUE(keys("Return"));
    ASSERT_TRUE(page_shows("result", "30 dienų")) << page_text("result");
    expect_state("follow-up");
    EXPECT_EQ(live_text("polite"), "Įspėjus prieš 30 dienų.") << describe(last_tree);

    ASSERT_TRUE(click("result", "button.hist-link", "Istorija"));
    ASSERT_TRUE(eventually([&] { return shown("history").has_value(); })) << diagnostics();
    expect_state("history");
}

TEST_F(ScreenReader, AnErrorIsAnAlert) {
    onboarded();
    launch();
    ASSERT_TRUE(holds_hotkeys()) << diagnostics();
    test::Editor editor("Labas rytas.\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();
    server.push(test::bad_key_response());
    ASSERT_TRUE(editor.select_all());
    ASSERT_TRUE(editor.press({"ctrl+shift+1"}));
    ASSERT_TRUE(page_shows("result", "Google nepriima")) << page_text("result") << diagnostics();
    expect_state("error");
    EXPECT_EQ(live_text("polite"), "") << describe(last_tree);
}

TEST_F(ScreenReader, EachTabOfTheSettingsIsRead) {
    onboarded();
    answer_model_list();
    launch();
    ASSERT_TRUE(ready()) << diagnostics();
    // A second start opens the settings.
    launch();
    ASSERT_TRUE(eventually([&] { return shown("settings").has_value(); })) << diagnostics();
    ASSERT_TRUE(page_shows("settings", "Ištaisyti")) << diagnostics();
    expect_state("settings");
    for (const std::string tab : {"Bendri", "Raktas", "Apie"}) {
        ASSERT_TRUE(click("settings", "[role=tab]", tab));
        ASSERT_TRUE(page_says("settings",
                              "document.querySelector('[role=tab][aria-selected=true]')"
                              ".textContent.trim() === " +
                                  test::js_string(tab)));
        expect_state("settings " + tab);
    }
}

}  // namespace
}  // namespace pelkora
