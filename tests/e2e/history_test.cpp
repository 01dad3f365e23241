// The history as a user finds it again: two answers, then the history
// window from the answer window's header, a word typed without its marks,
// the answer copied and opened again in the answer window; and a
// conversation opened again with its follow-up and carried on.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include <nlohmann/json.hpp>

#include "desktop/editor.hpp"
#include "e2e/scenario.hpp"

namespace pelkora {
namespace {

using test::clipboard_text;
using test::eventually;
using test::Scenario;
using test::text_json;

class KeptAnswers : public Scenario {
protected:
    std::string rows() {
        const auto r = read("history", "String(document.querySelectorAll('.hist-row').length)");
        return r ? r->value : "";
    }
    // Opens the newest entry in the result window. A click that lands while
    // the list redraws (its rows come in after the window shows) does
    // nothing: a user clicks again.
    bool open_first_entry() {
        return eventually([&] {
            (void)click_element("history", "document.querySelector('.hist-open')");
            return eventually([&] { return shown("result").has_value(); }, std::chrono::seconds(5));
        });
    }
};

TEST_F(KeptAnswers, TwoAnswersAreFoundByAWordCopiedAndOpenedAgain) {
    onboarded();
    launch();
    ASSERT_TRUE(holds_hotkeys()) << diagnostics();
    test::Editor editor("Ąžuolas auga lėtai.\nAntra eilutė apie mišką.\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();

    server.push(test::sse_response({text_json("Ąžuolas – lėtai augantis medis.")}));
    ASSERT_TRUE(editor.select_all());
    ASSERT_TRUE(editor.press({"ctrl+shift+1"}));
    ASSERT_TRUE(page_shows("result", "Ąžuolas – lėtai augantis medis.")) << diagnostics();
    ASSERT_TRUE(page_shows("result", "Kopijuoti"));
    server.push(test::sse_response({text_json("Miškas žaliuoja.")}));
    ASSERT_TRUE(editor.select_range(20, 24));
    ASSERT_TRUE(editor.press({"ctrl+shift+2"}));
    ASSERT_TRUE(page_shows("result", "Miškas žaliuoja.")) << diagnostics();
    ASSERT_TRUE(page_shows("result", "Kopijuoti"));

    ASSERT_TRUE(click("result", "button.hist-link", "Istorija"));
    ASSERT_TRUE(eventually([&] { return shown("history").has_value(); })) << diagnostics();
    EXPECT_TRUE(eventually([&] { return hidden("result"); })) << "the answer window stayed";
    ASSERT_TRUE(eventually([&] { return rows() == "2"; })) << page_text("history");
    EXPECT_TRUE(page_shows("history", "Miškas žaliuoja."));

    // Typed as many do, without the marks.
    ASSERT_TRUE(click_element("history", "document.querySelector('.hist-search input')"));
    // Keys typed before the click has given the window the keyboard go elsewhere.
    ASSERT_TRUE(eventually([&] {
        const auto r = read("history",
                            "String(document.hasFocus() && document.activeElement === "
                            "document.querySelector('.hist-search input'))");
        return r && r->value == "true";
    })) << "the search field never had the keyboard";
    ASSERT_TRUE(type("azuol"));
    ASSERT_TRUE(eventually([&] {
        const auto r = read("history", "document.querySelector('.hist-search input').value");
        return r && r->value == "azuol";
    })) << "typed into the search: "
        << read("history", "document.querySelector('.hist-search input').value")
               .value_or(Reading{})
               .value;
    ASSERT_TRUE(eventually([&] { return rows() == "1"; })) << page_text("history");
    EXPECT_TRUE(page_shows("history", "Ąžuolas – lėtai augantis medis."));

    // A click that lands while the list redraws does nothing: a user clicks again.
    EXPECT_TRUE(eventually([&] {
        (void)click("history", "button.hist-copy", "Kopijuoti");
        return eventually([] { return clipboard_text() == "Ąžuolas – lėtai augantis medis."; },
                          std::chrono::seconds(5));
    })) << "copied: "
        << clipboard_text();

    ASSERT_TRUE(open_first_entry()) << diagnostics();
    ASSERT_TRUE(page_shows("result", "Ąžuolas – lėtai augantis medis.")) << page_text("result");
    EXPECT_EQ(page_text("result").find("Miškas"), std::string::npos);
    // Opening is no new run.
    EXPECT_EQ(generations().size(), 2u);

    struct stat st {};
    const auto file = home / "data" / "lt.pelkora.Pelkora" / "history.sqlite3";
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(KeptAnswers, AConversationOpenedAgainShowsItsFollowUpAndGoesOn) {
    onboarded();
    launch();
    ASSERT_TRUE(holds_hotkeys()) << diagnostics();
    test::Editor editor("Azuolas auga letai ir gyvena ilgai.\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();

    // Two turns live: the answer, then a follow-up typed under it.
    server.push(test::sse_response({text_json("Ąžuolas – lėtai augantis medis.")}));
    ASSERT_TRUE(editor.select_all());
    ASSERT_TRUE(editor.press({"ctrl+shift+1"}));
    ASSERT_TRUE(page_shows("result", "Ąžuolas – lėtai augantis medis.")) << diagnostics();
    server.push(test::sse_response({text_json("Šimtus metų.")}));
    ASSERT_TRUE(
        type_into("result", "document.querySelector('.follow-field')", "How long does it live?"));
    ASSERT_TRUE(keys("Return"));
    ASSERT_TRUE(generations_reach(2)) << diagnostics();
    ASSERT_TRUE(page_shows("result", "Šimtus metų.")) << page_text("result");

    // In the history: one entry; opened, the whole thread as it was shown.
    ASSERT_TRUE(click("result", "button.hist-link", "Istorija"));
    ASSERT_TRUE(eventually([&] { return shown("history").has_value(); })) << diagnostics();
    ASSERT_TRUE(eventually([&] { return rows() == "1"; })) << page_text("history");
    ASSERT_TRUE(open_first_entry()) << diagnostics();
    ASSERT_TRUE(page_shows("result", "Šimtus metų.")) << page_text("result");
    EXPECT_TRUE(page_shows("result", "How long does it live?"));
    EXPECT_TRUE(page_shows("result", "Ąžuolas – lėtai augantis medis."));
    EXPECT_EQ(generations().size(), 2u);

    // Carried on: the request holds every earlier turn, and its answer shows below.
    ASSERT_TRUE(page_shows("result", "Tęsti pokalbį")) << page_text("result");
    // A click that lands while the page redraws does nothing: a user clicks again.
    ASSERT_TRUE(eventually([&] {
        (void)click("result", ".foot button", "Tęsti pokalbį");
        return page_says("result", "!!document.querySelector('.follow-field')",
                         std::chrono::seconds(5));
    })) << page_text("result");
    server.push(test::sse_response({text_json("Net tūkstantį.")}));
    ASSERT_TRUE(
        type_into("result", "document.querySelector('.follow-field')", "And the oldest one?"));
    ASSERT_TRUE(keys("Return"));
    ASSERT_TRUE(generations_reach(3)) << diagnostics();
    const auto body = nlohmann::json::parse(generations()[2].body);
    ASSERT_EQ(body["contents"].size(), 5u) << body.dump();
    EXPECT_EQ(body["contents"][0], nlohmann::json::parse(generations()[0].body)["contents"][0]);
    EXPECT_EQ(body["contents"][1]["parts"][0]["text"], "Ąžuolas – lėtai augantis medis.");
    EXPECT_EQ(body["contents"][3]["parts"][0]["text"], "Šimtus metų.");
    ASSERT_TRUE(page_shows("result", "Net tūkstantį.")) << page_text("result");

    // Kept with the same entry: opened once more, the new turn is there.
    ASSERT_TRUE(click("result", "button.hist-link", "Istorija"));
    ASSERT_TRUE(eventually([&] { return shown("history").has_value(); })) << diagnostics();
    ASSERT_TRUE(eventually([&] { return rows() == "1"; })) << page_text("history");
    ASSERT_TRUE(open_first_entry()) << diagnostics();
    EXPECT_TRUE(page_shows("result", "Net tūkstantį.")) << page_text("result");
    EXPECT_TRUE(page_shows("result", "And the oldest one?"));
}

}  // namespace
}  // namespace pelkora
