// Runs on a picture, with the fake platform and the local Gemini stand-in
// over real sockets: a marked screen part and a copied image, what the
// request and the window get, the pasted answer, the menu, follow-ups, and
// pictures that cannot be read.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/picture_runs.hpp"
#include "app/runs.hpp"
#include "app/windows.hpp"
#include "fakes/fake_platform.hpp"
#include "fakes/gemini_stand_in.hpp"
#include "gemini/curl/curl_transport.hpp"
#include "image/codec.hpp"
#include "integration/run_events.hpp"
#include "modes/picture_prompt.hpp"
#include "util/base64.hpp"

namespace pelkora {
namespace {

using namespace std::chrono_literals;
using test::GeminiStandIn;
using test::sse_response;
using test::text_json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using json = nlohmann::json;

// Builds a row-major RGBA picture, four bytes a pixel: red grows with x, green with y, blue and
// alpha stay fixed. The scale divides by the full side, so the last column stays below 255: at
// width 64, x 63 gives 63 * 255 / 64 = 251. A zero side skips the loops, so nothing is divided by
// zero.
Picture gradient(int width, int height) {
    Picture p{width, height, {}};
    // The cast comes first so that the whole product is computed as size_t and not as int.
    p.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* px = &p.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            px[0] = static_cast<std::uint8_t>(x * 255 / width);
            px[1] = static_cast<std::uint8_t>(y * 255 / height);
            px[2] = 90;
            px[3] = 255;
        }
    return p;
}

class PictureRunsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Settings settings = default_settings();
        // Placed inline so that the same mode can show both outcomes: a copied image pastes its
        // answer, a marked screen part still answers in the window.
        settings.modes[ModeId::istaisyti].place = Place::inline_;
        settings.model = "gemini-test";
        app.state = std::make_unique<AppState>(
            std::filesystem::temp_directory_path() / "pelkora-picture-runs-test-unused.json",
            settings, std::make_shared<GeminiClient>(transport, server.base()));
        fakes.credentials.key = "AIzaSyPictureRunsKey-00";
        (void)popup_window(fakes.shell, window::result, 470, 260);
        (void)popup_window(fakes.shell, window::menu, 360, 420);
        // The same handle that the copied-image test passes as its target, so the window to paste
        // into is still the one in front.
        fakes.desk.foreground_window = ForegroundWindow{0x400001, false};
    }
    void TearDown() override { fakes.stop(); }

    std::vector<std::string> events() { return test::result_events(fakes); }
    bool ended() { return test::run_ended(fakes); }
    bool wait_until(const std::function<bool()>& done) { return test::wait_until(fakes, done); }
    json body(std::size_t request) { return json::parse(server.requests().at(request).body); }
    // Gives the JSON that follows the first "run:start " (10 characters, hence substr(10)).
    // Without such an event it gives a null JSON, on which contains() is simply false.
    json start_record() {
        for (const auto& e : events())
            if (e.starts_with("run:start ")) return json::parse(e.substr(10));
        return nullptr;
    }

    // The order matters: app is built from fakes.platform(), and members are destroyed in reverse,
    // so app and the client in its state go before the platform, the transport and the server they
    // use.
    GeminiStandIn server;
    CurlTransport transport;
    test::FakePlatform fakes;
    App app{fakes.platform()};
};

TEST_F(PictureRunsTest, AScreenPartIsScaledSentWithTheModesPromptAndShownAboveTheAnswer) {
    server.push(sse_response({text_json("Tai sukčiavimas.")}));
    run_picture(app, ModeId::faktu_patikra, gradient(3000, 1200));
    ASSERT_TRUE(wait_until([&] { return ended(); }));

    const json sent = body(0);
    const json& parts = sent["contents"][0]["parts"];
    // Two parts in a fixed order, the picture and then the text. The size is asserted first
    // because the lines below index both.
    ASSERT_EQ(parts.size(), 2u);
    const std::string mime = parts[0]["inline_data"]["mime_type"];
    const std::string data = parts[0]["inline_data"]["data"];
    EXPECT_EQ(mime, "image/png");
    EXPECT_THAT(parts[1]["text"].get<std::string>(), HasSubstr(kPictureInPlaceOfText));
    EXPECT_THAT(sent["systemInstruction"]["parts"][0]["text"].get<std::string>(),
                HasSubstr(kPictureLine));

    // The window's record holds what was sent, as a data: address, and no text.
    const json record = start_record();
    EXPECT_EQ(record["original"], "");
    // Built from the strings taken out of the request, so the window must show exactly the bytes
    // that were sent and not a second encoding or the unscaled picture.
    EXPECT_EQ(record["picture"], "data:" + mime + ";base64," + data);
    EXPECT_EQ(events().back(), R"(run:done {"ms":0,"runId":1})");
    // Runs what is still queued on the loop, so that the showing of the window has happened before
    // its flag is read.
    fakes.loop.drain();
    EXPECT_TRUE(fakes.shell.windows.at("result").visible);

    // The picture that went is the screen part at 1568 px on its long side.
    const auto sent_record = app.state->current_run.get();
    ASSERT_TRUE(sent_record.info && sent_record.info->picture);
    const auto decoded = decode_image(sent_record.info->picture->bytes);
    ASSERT_TRUE(decoded);
    // The 3000 x 1200 part is scaled by 1568 / 3000, so its height becomes 1200 * 1568 / 3000 =
    // 627.2, kept as 627.
    EXPECT_EQ(decoded->width, 1568);
    EXPECT_EQ(decoded->height, 627);
    // Ties the size check to the request: the bytes decoded above are the ones that were sent as
    // base64.
    EXPECT_EQ(base64_encode(sent_record.info->picture->bytes), data);
}

TEST_F(PictureRunsTest, AFollowUpCarriesThePictureInItsFirstTurn) {
    server.push(sse_response({text_json("Santrauka.")}));
    run_picture(app, ModeId::santrauka, gradient(40, 30));
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    server.push(sse_response({text_json("Nes taip.")}));
    ASSERT_TRUE(follow_up(app, 1, "Kodėl?").ok());
    // Waits for the second request and not for the end of a run, because the check is on what the
    // follow-up sends. The 1 passed to follow_up is the id of the first run.
    ASSERT_TRUE(server.wait_for_requests(2, 20s));
    const json first = body(0)["contents"][0];
    const json again = body(1)["contents"];
    // Three turns: the first question with its picture, the model's answer, and the new question,
    // which must not carry the picture again.
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[0], first);
    EXPECT_FALSE(again[2]["parts"][0].contains("inline_data"));
}

TEST_F(PictureRunsTest, ACopiedImageInAModePlacedInlineHasItsAnswerPastedAtTheCursor) {
    server.push(sse_response({text_json("Sveiki, gavome jūsų laišką.")}));
    // A copied image arrives as encoded bytes, unlike the raw pixels given to run_picture, and
    // comes with the window its answer belongs to.
    run_captured(app, ModeId::istaisyti, capture::Image{*encode_png(gradient(64, 48))},
                 WindowHandle{0x400001});
    ASSERT_TRUE(wait_until(
        [&] { return !fakes.desk.locked([](test::FakeDesk& d) { return d.pasted; }).empty(); }));
    EXPECT_EQ(fakes.desk.locked([](test::FakeDesk& d) { return d.pasted; }),
              std::vector<std::string>{"Sveiki, gavome jūsų laišką."});
    EXPECT_TRUE(body(0)["contents"][0]["parts"][0].contains("inline_data"));
}

TEST_F(PictureRunsTest, AScreenPartNeverPastesEvenInAModePlacedInline) {
    server.push(sse_response({text_json("Ištaisyta.")}));
    run_picture(app, ModeId::istaisyti, gradient(64, 48));
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    EXPECT_EQ(events().back(), R"(run:done {"ms":0,"runId":1})");
    // Stopping the platform before looking keeps a late paste from slipping in after the check.
    // TearDown stops it again, so stop() has to bear a second call.
    fakes.stop();
    EXPECT_TRUE(fakes.desk.locked([](test::FakeDesk& d) { return d.pasted; }).empty());
}

TEST_F(PictureRunsTest, TheMenuOpensForAPictureAndItsPickRunsOnIt) {
    open_menu_for_picture(app, gradient(50, 20));
    // The loop is drained inside the condition because the menu becomes visible through work
    // queued there. at("menu") relies on SetUp having made that window.
    ASSERT_TRUE(wait_until([&] {
        fakes.loop.drain();
        return fakes.shell.windows.at("menu").visible;
    }));
    server.push(sse_response({text_json("Vienu sakiniu.")}));
    // The pick passes a mode and no picture: the run has to take the one the open menu was given.
    menu_pick(app, ModeId::vienu_sakiniu);
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    EXPECT_TRUE(body(0)["contents"][0]["parts"][0].contains("inline_data"));
    EXPECT_TRUE(start_record().contains("picture"));
}

TEST_F(PictureRunsTest, AGeminiModelWithoutVisionIsNamedNeverRunOnTextAlone) {
    // Google's answer for a picture to a model that takes none
    // (google/generative-ai-docs issue 513, googleapis/go-genai issue 48).
    server.push(test::body_response(
        400,
        R"({"error":{"code":400,"message":"Image input modality is not enabled for models/gemini-test","status":"INVALID_ARGUMENT"}})"));
    run_picture(app, ModeId::scam, gradient(40, 30));
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    EXPECT_EQ(
        events().back(),
        R"(run:error {"kind":"no_vision","message":"Modelis „gemini-test“ nepriima paveikslėlių: pasirink modelį, kuris moka skaityti vaizdus.","runId":1,"title":"Modelis nemato paveikslėlių"})");
    // One request in all: the refusal must not be followed by a second try with the text alone.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(PictureRunsTest, AnImageThatCannotBeReadIsSaidSoAndNothingIsSent) {
    const std::string png = *encode_png(gradient(64, 48));
    // Half of the file still begins with a valid PNG signature, but its data breaks off. No answer
    // is queued, since the run has to end before it sends anything.
    run_captured(app, ModeId::santrauka, capture::Image{png.substr(0, png.size() / 2)},
                 std::nullopt);
    ASSERT_TRUE(wait_until([&] { return ended(); }));
    EXPECT_THAT(events().back(), HasSubstr(R"("title":"Paveikslėlis netinka")"));
    EXPECT_THAT(events().back(), HasSubstr(std::string(image_text::unreadable)));
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace pelkora
