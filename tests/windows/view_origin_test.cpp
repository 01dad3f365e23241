// The plain pieces under the WebView2 shell: the views' origin, call numbers,
// and logical to physical pixels.

#include "platform/windows/webview2/view_origin.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/windows/webview2/window_metrics.hpp"
#include "values/view_message.hpp"

namespace pelkora {
namespace {

// Scheme and host match in any letter case, and a query or fragment is cut off before the rest
// becomes the asset's name: "/fonts/a.woff2#x" gives "fonts/a.woff2".
TEST(ViewOrigin, OnlyThePagesOwnOriginMapsToAnAsset) {
    EXPECT_EQ(view_page_url("menu"), "https://pelkora.localhost/index.html?view=menu");
    // The host has to end where the path begins: "pelkora.localhost.example.com" starts with the
    // right letters, so a test of the prefix alone would let it in. A port, a user name or plain
    // http also makes another origin, and a bare "/" names no asset.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"https://pelkora.localhost/index.html?view=menu", "index.html"},
        {"HTTPS://Pelkora.LocalHost/views/menu.js", "views/menu.js"},
        {"https://pelkora.localhost/fonts/a.woff2#x", "fonts/a.woff2"},
        {"https://pelkora.localhost/", std::nullopt},
        {"https://pelkora.localhost", std::nullopt},
        {"https://pelkora.localhost?view=menu", std::nullopt},
        {"https://pelkora.localhost.example.com/index.html", std::nullopt},
        {"https://pelkora.localhost:8443/index.html", std::nullopt},
        {"https://user@pelkora.localhost/index.html", std::nullopt},
        {"http://pelkora.localhost/index.html", std::nullopt},
        {"https://example.com/https://pelkora.localhost/index.html", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [url, path] : cases) EXPECT_EQ(view_asset_path_of(url), path) << url;
}

TEST(ViewOrigin, EveryAnswerCarriesThePolicyAndOnlyOwnAssetsAreServed) {
    static const std::uint8_t page[] = {'<', 'p', '>'};
    std::vector<std::string> asked;
    // Notes each path before deciding on it, so `asked` ends up listing the requests that got as
    // far as the lookup, failed ones included.
    const AssetLookup assets = [&](std::string_view path) -> std::optional<Asset> {
        asked.emplace_back(path);
        if (path == "index.html") return Asset{"text/html; charset=utf-8", page};
        return std::nullopt;
    };
    const std::string policy =
        std::string("Content-Security-Policy: ") + kViewContentSecurityPolicy;

    const ViewResponse found =
        answer_view_request("https://pelkora.localhost/index.html?view=menu", assets);
    EXPECT_EQ(found.status, 200);
    EXPECT_EQ(found.reason, "OK");
    // Lines are joined by CRLF with none after the last, and the content type is added only when
    // an asset was found.
    EXPECT_EQ(
        found.headers,
        policy + "\r\nX-Content-Type-Options: nosniff\r\nContent-Type: text/html; charset=utf-8");
    EXPECT_EQ(std::string(found.body.begin(), found.body.end()), "<p>");

    // One address is on the own origin but has no asset, the other is foreign. Both get the same
    // answer, which still carries the policy.
    for (const auto* url :
         {"https://pelkora.localhost/missing.js", "https://example.com/index.html"}) {
        const ViewResponse missing = answer_view_request(url, assets);
        EXPECT_EQ(missing.status, 404) << url;
        EXPECT_EQ(missing.reason, "Not Found");
        EXPECT_EQ(missing.headers, policy + "\r\nX-Content-Type-Options: nosniff");
        EXPECT_TRUE(missing.body.empty());
    }
    // Another origin's address never reaches the lookup.
    EXPECT_EQ(asked, (std::vector<std::string>{"index.html", "missing.js"}));
    // A default-made lookup has nothing to call, so the answer is the ordinary 404.
    EXPECT_EQ(answer_view_request("https://pelkora.localhost/index.html", AssetLookup{}).status,
              404);
}

// A label ends up in the page's address, as in "?view=menu", where an "&" would begin a second
// parameter.
TEST(ViewOrigin, LabelsStayPlain) {
    for (auto ok : {"result", "menu", "settings", "onboarding", "a_1-b"})
        EXPECT_TRUE(valid_view_label(ok)) << ok;
    for (auto bad : {"", "Menu", "a b", "a&view=x", "../x", "ą"})
        EXPECT_FALSE(valid_view_label(bad)) << bad;
    // Length is limited too: 65 letters are refused though each of them is allowed.
    EXPECT_FALSE(valid_view_label(std::string(65, 'a')));
}

// 9007199254740993 is 2^53 + 1, which a double cannot hold, so the number has to be read as an
// integer. 18446744073709551615 is 2^64 - 1 and does not fit in 64 signed bits: it gives nothing
// rather than wrapping to -1. A wrong `cmd` or `args` does not matter, so a refusal can still name
// its call.
TEST(ViewMessage, TheCallNumberIsReadEvenFromAMalformedCall) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {R"({"id":7,"cmd":"x"})", 7},
        {R"({"id":0})", 0},
        {R"({"id":-3,"cmd":5})", -3},
        {R"({"id":9007199254740993,"cmd":"x","args":[]})", 9007199254740993},
        {R"({"id":18446744073709551615})", std::nullopt},
        {R"({"id":1.5})", std::nullopt},
        {R"({"id":"7"})", std::nullopt},
        {R"({"id":null})", std::nullopt},
        {R"({"cmd":"x"})", std::nullopt},
        {R"([7])", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, id] : cases) EXPECT_EQ(view_message_id(text), id) << text;
}

TEST(ViewMessage, AnswersAndEventsAreOneJsonValueEach) {
    // Keys keep the order they were put in, "b" before "a"; a plain nlohmann::json object would
    // sort them.
    EXPECT_EQ(view_resolve_json(4, nlohmann::ordered_json{{"b", 1}, {"a", 2}}),
              R"({"id":4,"ok":true,"value":{"b":1,"a":2}})");
    EXPECT_EQ(view_reject_json(5, "nėra \"rakto\""),
              R"({"id":5,"ok":false,"error":"nėra \"rakto\""})");
    // Text that is no UTF-8 still makes valid JSON.
    EXPECT_EQ(view_reject_json(6, "\xc0"), "{\"id\":6,\"ok\":false,\"error\":\"\xef\xbf\xbd\"}");
    EXPECT_EQ(view_event_json("run:done", nullptr), R"({"event":"run:done","payload":null})");
}

TEST(WindowMetrics, LogicalLengthsScaleWithTheDpi) {
    struct Case {
        double logical;
        unsigned dpi;
        int physical;
    };
    // A length is multiplied by dpi / 96 and rounded to the nearest pixel: 470 at 120 is 587.5, so
    // 588. The result stays between 1 and 1'000'000'000, which is where tiny, negative and
    // infinite lengths land; NaN gives 1.
    const std::vector<Case> cases = {
        {470, 96, 470},         {470, 120, 588},
        {470, 144, 705},        {260, 144, 390},
        {470, 192, 940},        {885, 144, 1328},  // 1327.5 rounds up
        {470, 0, 470},                             // an unreadable DPI counts as 96
        {0.2, 96, 1},           {-5, 96, 1},
        {std::nan(""), 144, 1}, {std::numeric_limits<double>::infinity(), 96, 1'000'000'000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(physical_length(c.logical, c.dpi), c.physical) << c.logical << " @ " << c.dpi;
    EXPECT_EQ(scale_of_dpi(144), 1.5);
    EXPECT_EQ(scale_of_dpi(0), 1.0);
}

TEST(WindowMetrics, AWindowIsCentredOnTheWorkArea) {
    struct Case {
        Rect area;
        Size size;
        Point at;
    };
    // Half the spare room is added to the area's corner: (1920 - 680) / 2 = 620 across and (1040 -
    // 660) / 2 = 190 down. On the area that begins at -1920 it is -1920 + (1920 - 520) / 2 =
    // -1220. Odd spare room loses its half pixel, 620.5 becoming 620.
    const std::vector<Case> cases = {
        {{0, 0, 1920, 1040}, {680, 660}, {620, 190}},
        {{0, 0, 2880, 1560}, {1020, 990}, {930, 285}},        // 1.5 scale
        {{-1920, -200, 1920, 1040}, {520, 640}, {-1220, 0}},  // left of and above the primary
        {{0, 0, 800, 600}, {1020, 990}, {0, 0}},  // larger than the area: its corner stays on it
        {{0, 0, 1921, 1041}, {680, 660}, {620, 190}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(centred_in(c.area, c.size), c.at) << c.area.x << "," << c.area.y;
}

// A popup placed by its size on one monitor, moved onto a monitor with
// another scale, is resized by the system on arrival: it is sized for the
// new monitor and kept on its work area, not left sticking out.
TEST(WindowMetrics, AWindowMovedOntoAnotherScaleStaysOnItsWorkArea) {
    struct Case {
        const char* name;
        Point wanted;
        // In physical pixels at the `from` scale, so 470 x 260 logical is 705 x 390 at 1.5.
        Size now;
        double from, to;
        Rect work;
        Rect expected;
    };
    const Rect right{1920, 0, 2880, 1560};  // a 150 % monitor right of the primary
    const Rect left{-1920, -200, 1920, 1040};
    // The window is pulled back by its new size, not its old one. The area `right` ends at 1920 +
    // 2880 = 4800, so a window 705 wide starts no further than 4095. On `left`, 470 x 1.25 = 587.5
    // becomes 588 and the right edge is 0, hence -588.
    const std::vector<Case> cases = {
        {"same scale: as asked, even off the work area",
         {-1500, -200},
         {470, 260},
         1.0,
         1.0,
         {0, 0, 1920, 1040},
         {-1500, -200, 470, 260}},
        {"onto 150 % at its bottom-right corner: grown and pulled back",
         {4330, 1300},
         {470, 260},
         1.0,
         1.5,
         right,
         {4095, 1170, 705, 390}},
        {"onto 150 % with room: grown in place",
         {2000, 100},
         {470, 260},
         1.0,
         1.5,
         right,
         {2000, 100, 705, 390}},
        {"onto 100 % from 150 %: shrunk in place",
         {1400, 700},
         {705, 390},
         1.5,
         1.0,
         {0, 0, 1920, 1040},
         {1400, 700, 470, 260}},
        {"left of and above the primary",
         {-500, 700},
         {470, 260},
         1.0,
         1.25,
         left,
         {-588, 515, 588, 325}},
        {"larger than the work area: its corner stays on it",
         {100, 100},
         {470, 260},
         1.0,
         4.0,
         {0, 0, 1280, 800},
         {0, 0, 1880, 1040}},
        {"an unusable scale changes nothing",
         {10, 10},
         {470, 260},
         1.0,
         std::nan(""),
         right,
         {10, 10, 470, 260}},
    };
    for (const auto& c : cases) {
        const Rect got = moved_onto(c.wanted, c.now, 470, 260, c.from, c.to, c.work);
        EXPECT_EQ(got, c.expected)
            << c.name << ": " << got.x << "," << got.y << " " << got.width << "x" << got.height;
    }
}

}  // namespace
}  // namespace pelkora
