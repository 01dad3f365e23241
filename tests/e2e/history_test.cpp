// The history as a user finds it again: two answers, then the history
// window from the answer window's header, a word typed without its marks,
// the answer copied and opened again in the answer window.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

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

    ASSERT_TRUE(click("history", "button.hist-copy", "Kopijuoti"));
    EXPECT_TRUE(eventually([] { return clipboard_text() == "Ąžuolas – lėtai augantis medis."; }))
        << "copied: " << clipboard_text();

    ASSERT_TRUE(click_element("history", "document.querySelector('.hist-open')"));
    ASSERT_TRUE(eventually([&] { return shown("result").has_value(); })) << diagnostics();
    ASSERT_TRUE(page_shows("result", "Ąžuolas – lėtai augantis medis.")) << page_text("result");
    EXPECT_EQ(page_text("result").find("Miškas"), std::string::npos);
    // Opening is no new run.
    EXPECT_EQ(generations().size(), 2u);

    struct stat st {};
    const auto file = home / "data" / "lt.pelkora.Pelkora" / "history.sqlite3";
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace pelkora
