// The program on a system whose web engine lets it down: a WebKitGTK
// library that cannot be loaded (missing, or broken by a half-done upgrade).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/editor.hpp"
#include "e2e/scenario.hpp"

namespace pelkora {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::Scenario;
namespace fs = std::filesystem;

class WebEngine : public Scenario {};

constexpr const char* kSaid = "no window can be shown";

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto i = text.find(part); i != std::string::npos; i = text.find(part, i + 1)) ++n;
    return n;
}

TEST_F(WebEngine, AWebEngineThatCannotBeLoadedIsSaidOnceAndNoPressCopiesOrSends) {
    // Found first on the library path, and no library at all.
    const fs::path broken = home / "broken-lib";
    fs::create_directories(broken);
    std::ofstream(broken / "libwebkit2gtk-4.1.so.0") << "not a library";
    onboarded();
    launch({"LD_LIBRARY_PATH=" + broken.string()});
    ASSERT_TRUE(holds_hotkeys()) << diagnostics();
    ASSERT_TRUE(eventually([&] { return diagnostics().find(kSaid) != std::string::npos; }))
        << diagnostics();
    EXPECT_NE(diagnostics().find("libwebkit2gtk-4.1.so.0"), std::string::npos) << diagnostics();

    test::Editor editor("Šiandien lis.\n");
    ASSERT_TRUE(editor.ready()) << editor.failure();
    ASSERT_TRUE(editor.select_all());
    server.push(test::sse_response({test::text_json("Lis šiandien.")}));
    ASSERT_TRUE(editor.press({"ctrl+shift+1"}));
    ASSERT_TRUE(editor.press({"ctrl+space"}));
    // Nothing is to happen; a copy and a call take well under this.
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(any_window_shown());
    EXPECT_EQ(count_of(diagnostics(), kSaid), 1u) << diagnostics();
}

}  // namespace
}  // namespace pelkora
