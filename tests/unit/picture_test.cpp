// Pictures: scaling, the choice of encoding and its cap, decoding bad files,
// the prompt, and the request bodies that carry them.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "gemini/request.hpp"
#include "image/codec.hpp"
#include "image/prepare.hpp"
#include "image/scale.hpp"
#include "modes/catalogue.hpp"
#include "modes/picture_prompt.hpp"
#include "modes/prompt.hpp"
#include "openai/errors.hpp"
#include "openai/request.hpp"
#include "runner/conversation.hpp"
#include "util/base64.hpp"

namespace pelkora {
namespace {

// Pixels are stored row by row, four bytes each in the order red, green, blue, alpha, with no
// padding between rows. The other helpers index the buffer on that basis.
Picture filled(int width, int height, std::array<std::uint8_t, 4> rgba) {
    Picture p{width, height, {}};
    // The cast comes first so that the product is computed in size_t and not in int.
    p.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < p.rgba.size(); i += 4) std::memcpy(&p.rgba[i], rgba.data(), 4);
    return p;
}

Picture noise(int width, int height, bool with_alpha, unsigned seed = 7) {
    Picture p{width, height, {}};
    p.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    // The generator's sequence is fixed by the C++ standard, so a given seed yields the same
    // picture on each run and platform, and the encoded sizes stay comparable.
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < p.rgba.size(); ++i)
        p.rgba[i] = (i % 4 == 3 && !with_alpha) ? 255 : static_cast<std::uint8_t>(random());
    return p;
}

// Black text-like strokes on white: what most screen parts are.
Picture screen_text(int width, int height) {
    Picture p = filled(width, height, {255, 255, 255, 255});
    // Lines of text are 24 pixels high with 14 of them inked, and strokes are 2 pixels wide in
    // every 9. The last condition leaves out blocks 60 pixels wide, like gaps between words, and
    // shifts them from line to line. At y = 0, x = 0 falls in a gap as (0 + 0) % 3 is 0, while x =
    // 63 is inked: 63 % 9 is 0 and 63 / 60 is 1.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((y % 24) < 14 && (x % 9) < 2 && (x / 60 + y / 24) % 3 != 0) {
                std::uint8_t* px = &p.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
                // Alpha is left at 255, so the picture stays opaque.
                px[0] = px[1] = px[2] = 20;
            }
    return p;
}

// One, two and three input bytes cover both paddings and none.
TEST(Base64, KnownVectors) {
    EXPECT_EQ(base64_encode(""), "");
    EXPECT_EQ(base64_encode("f"), "Zg==");
    EXPECT_EQ(base64_encode("fo"), "Zm8=");
    EXPECT_EQ(base64_encode("foo"), "Zm9v");
    EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
    // The length is given because the bytes end in a NUL, where a plain C string would stop. The
    // high bytes also show that a signed char does no harm: ff fe 00 splits into the six-bit
    // values 63, 63, 56 and 0, which are "//4A".
    EXPECT_EQ(base64_encode(std::string("\xff\xfe\x00", 3)), "//4A");
}

TEST(PictureScale, FittedSizes) {
    struct Case {
        int w, h;
        PictureSize expected;
    };
    // The longer side becomes 1568 and the other follows in proportion: 2160 * 1568 / 3840 is 882.
    // For 20000 x 1 the short side would come to about 0.08, so it is held at 1.
    for (const Case& c : {
             Case{3840, 2160, {1568, 882}},   // a 4K screen
             Case{2160, 3840, {882, 1568}},   // upright
             Case{1568, 1568, {1568, 1568}},  // exactly fits
             Case{800, 600, {800, 600}},      // smaller: never enlarged
             Case{20000, 1, {1568, 1}},       // a thin strip keeps a row
             Case{1, 20000, {1, 1568}},
             Case{5000, 3, {1568, 1}},
         })
        EXPECT_EQ(fitted_size(c.w, c.h, kMaxPictureSide), c.expected) << c.w << "x" << c.h;
}

TEST(PictureScale, AveragesTheAreaNotTheNearestPixel) {
    // One-pixel black and white stripes: a box filter gives grey, nearest
    // sampling would give all black or all white.
    Picture stripes = filled(8, 2, {255, 255, 255, 255});
    for (int x = 0; x < 8; x += 2)
        for (int y = 0; y < 2; ++y) std::memset(&stripes.rgba[(y * 8 + x) * 4], 0, 3);
    // Each new pixel covers two by two old ones, two black and two white. Their mean is 127.5,
    // hence the tolerance of 1 around 128.
    const Picture half = scale_down(stripes, {4, 1});
    for (std::size_t i = 0; i < half.rgba.size(); i += 4) {
        EXPECT_NEAR(half.rgba[i], 128, 1);
        EXPECT_EQ(half.rgba[i + 3], 255);
    }
    // A third: each new pixel covers one and a half old ones.
    const Picture third = scale_down(filled(3, 1, {10, 20, 30, 255}), {2, 1});
    EXPECT_EQ(third.rgba, (std::vector<std::uint8_t>{10, 20, 30, 255, 10, 20, 30, 255}));
}

TEST(PictureScale, SeeThroughPixelsLendNoColour) {
    Picture edge = filled(2, 1, {0, 0, 0, 0});
    edge.rgba[0] = 255;
    edge.rgba[3] = 255;  // opaque red beside transparent black
    // A plain mean would halve the red to a dark 128, giving cut-out shapes a dark rim. Weighted
    // by alpha, the transparent pixel adds nothing and red stays 255, while alpha itself is the
    // plain mean, 127.5 rounded to 128.
    const Picture one = scale_down(edge, {1, 1});
    EXPECT_EQ(one.rgba, (std::vector<std::uint8_t>{255, 0, 0, 128}));
}

TEST(PicturePrepare, EncodingsByKindOfPicture) {
    struct Case {
        const char* name;
        Picture picture;
        std::string mime;
        PictureSize size;
    };
    // Scaling comes into play when a side is over 1568: 3000 x 2000 becomes 1568 x 1045, as 2000 *
    // 1568 / 3000 is 1045.3. The encoding depends on the content and the cap, so a small
    // see-through picture stays PNG and keeps its alpha.
    const std::vector<Case> cases = {
        {"text on a 4K screen", screen_text(3840, 2160), "image/png", {1568, 882}},
        {"small text part", screen_text(300, 120), "image/png", {300, 120}},
        {"see-through, small", filled(40, 30, {0, 128, 255, 100}), "image/png", {40, 30}},
        // Noise stands for a photo: no PNG comes near a JPEG's size.
        {"photo", noise(1200, 900, false), "image/jpeg", {1200, 900}},
        // Noise with alpha: the PNG is past the cap, so it goes as JPEG on white.
        {"see-through photo past the cap", noise(1568, 1568, true), "image/jpeg", {1568, 1568}},
        {"photo larger than the side", noise(3000, 2000, false), "image/jpeg", {1568, 1045}},
    };
    for (const Case& c : cases) {
        auto prepared = prepare_picture(c.picture);
        ASSERT_TRUE(prepared) << c.name << ": " << prepared.error().message;
        EXPECT_EQ(prepared->mime_type, c.mime) << c.name;
        EXPECT_EQ((PictureSize{prepared->width, prepared->height}), c.size) << c.name;
        EXPECT_LE(prepared->bytes.size(), kMaxEncodedBytes) << c.name;
        // Decoding the result again checks the real file, not just the width and height reported
        // beside it.
        auto back = decode_image(prepared->bytes);
        ASSERT_TRUE(back) << c.name;
        EXPECT_EQ((PictureSize{back->width, back->height}), c.size) << c.name;
    }
}

TEST(PicturePrepare, APngKeepsEveryPixelAndItsAlpha) {
    // Random alpha leaves many pixels nearly transparent. Their colours must come back exactly as
    // well, which would fail if colours were multiplied by alpha on the way.
    Picture p = noise(64, 48, true);
    const auto png = encode_png(p);
    ASSERT_TRUE(png);
    const auto back = decode_image(*png);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);
}

TEST(PicturePrepare, APictureWithoutPixelsOrWithTooFewBytesIsRefused) {
    EXPECT_EQ(prepare_picture(Picture{}).error().message, image_text::empty);
    Picture short_rows = filled(10, 10, {1, 2, 3, 255});
    // A picture of 10 x 10 needs 400 bytes and this one holds 10. The size fields alone look
    // valid, so the buffer's length has to be compared with them.
    short_rows.rgba.resize(10);
    EXPECT_EQ(prepare_picture(short_rows).error().message, image_text::not_encoded);
}

// PNG's chunk checksum (ISO 3309), bit by bit: the test needs it for one chunk.
std::uint32_t crc32_of(const char* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        // The cast keeps bytes from 0x80 up from being sign-extended, which would flip the upper
        // bits of the checksum.
        crc ^= static_cast<std::uint8_t>(data[i]);
        // The subtraction gives a mask: all ones when the lowest bit is set, zero otherwise. The
        // polynomial is thus applied just for set bits, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// The PNG with its header's size changed, its checksum made right again.
std::string png_claiming(std::string png, std::uint32_t width, std::uint32_t height) {
    // signature (8), length (4), "IHDR" (4), then width and height.
    auto put = [&](std::size_t at, std::uint32_t v) {
        // PNG stores numbers with the highest byte first, so the shifts run 24, 16, 8, 0.
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    put(16, width);
    put(20, height);
    // The checksum covers the chunk's type and its 13 data bytes, 17 in all from offset 12, and is
    // stored right behind them at 29. It must be computed after both sizes are written; with a
    // wrong checksum the file could be refused as damaged before its size is looked at.
    put(29, crc32_of(png.data() + 12, 17));
    return png;
}

std::string jpeg_claiming(std::string jpeg, std::uint16_t width, std::uint16_t height) {
    // Looks for the marker of a baseline frame header. Behind its two bytes come a length of two
    // and a precision of one, so the height starts at 5 and the width at 7. JPEG headers carry no
    // checksum, so nothing else needs mending.
    const auto sof = jpeg.find("\xff\xc0");
    EXPECT_NE(sof, std::string::npos);
    jpeg[sof + 5] = static_cast<char>(height >> 8);
    jpeg[sof + 6] = static_cast<char>(height & 0xff);
    jpeg[sof + 7] = static_cast<char>(width >> 8);
    jpeg[sof + 8] = static_cast<char>(width & 0xff);
    return jpeg;
}

TEST(PictureDecode, BadFilesGetAClearTextNeverACrash) {
    // Random colours hardly compress, so pixel data makes up most of the PNG and a cut at half its
    // length lands there.
    const std::string png = *encode_png(noise(50, 40, false));
    const std::string jpeg = *encode_jpeg(noise(50, 40, false), 80);
    struct Case {
        const char* name;
        std::string file;
        std::string_view text;
    };
    // Damage and excess size have different texts, so a file that is whole but too big is not
    // called unreadable. The claims are far beyond the data: 30000 x 30000 is 900 million pixels,
    // or 3.6 GB at four bytes each. The JPEG claim stays at 65000 because its size fields have 16
    // bits.
    const std::vector<Case> cases = {
        {"empty", "", image_text::unreadable},
        {"not a picture", "GIF89a and more words", image_text::unreadable},
        {"PNG signature only", png.substr(0, 8), image_text::unreadable},
        {"PNG cut in its pixels", png.substr(0, png.size() / 2), image_text::unreadable},
        {"JPEG cut in its header", jpeg.substr(0, 20), image_text::unreadable},
        {"JPEG cut in its pixels", jpeg.substr(0, jpeg.size() / 2), image_text::unreadable},
        // A few hundred bytes claiming gigabytes of pixels.
        {"PNG bomb", png_claiming(png, 100000, 100000), image_text::too_large},
        {"PNG past the pixel count", png_claiming(png, 30000, 30000), image_text::too_large},
        {"JPEG bomb", jpeg_claiming(jpeg, 65000, 65000), image_text::too_large},
    };
    for (const Case& c : cases) {
        const auto decoded = decode_image(c.file);
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_EQ(decoded.error().message, c.text) << c.name;
        // The route that prepares a file for sending must pass on the decoder's text unchanged.
        EXPECT_EQ(prepare_image_file(c.file).error().message, c.text) << c.name;
    }
    // Whole files still read.
    EXPECT_TRUE(decode_image(png));
    EXPECT_TRUE(decode_image(jpeg));
}

TEST(PicturePrompt, TheModeReadsThePictureAndKeepsItsLanguageRules) {
    const RunnableMode mode{ModeId::faktu_patikra};
    // The same mode is composed for text and for a picture, so the check below shows that the
    // picture adds one line at the end of the instruction and changes nothing before it.
    const ModePrompt text = compose_prompt(mode, AnswerLanguage::lt, "Tekstas", {});
    const ModePrompt picture = compose_picture_prompt(mode, AnswerLanguage::lt, {});
    EXPECT_EQ(picture.system_instruction,
              text.system_instruction + "\n" + std::string(kPictureLine));
    EXPECT_NE(picture.system_instruction.find(kLithuanianLine), std::string::npos);
    EXPECT_NE(picture.user_text.find(kPictureInPlaceOfText), std::string::npos);
    // The text prompt's sample must not turn up here, as the picture stands in its place.
    EXPECT_EQ(picture.user_text.find("Tekstas"), std::string::npos);
    // A typed instruction keeps its own line, with the picture as its text.
    const ModePrompt asked = compose_picture_prompt(mode, AnswerLanguage::as_text,
                                                    RunOptions{.instruction = "Kas čia parašyta?"});
    EXPECT_TRUE(asked.user_text.starts_with("Instruction: Kas čia parašyta?\n"));
    EXPECT_NE(asked.system_instruction.find(kSameLanguageLine), std::string::npos);
    EXPECT_NE(asked.system_instruction.find(kPictureLine), std::string::npos);
}

GenerateRequest picture_request() {
    GenerateRequest r;
    r.model = "m";
    r.system_instruction = "S";
    r.user_text = "U";
    // The bytes are not a real PNG: the body builders encode them without decoding the picture.
    // "foobar" is used because its Base64 form is among the vectors tested above.
    r.image = std::make_shared<const EncodedImage>(EncodedImage{"image/png", "foobar", 2, 1});
    return r;
}

TEST(PictureRequest, GeminiCarriesInlineDataBeforeTheText) {
    // The body is compared as text, so the order of the parts counts: the picture comes first,
    // then the words. Object keys appear alphabetically because nlohmann::json sorts them.
    EXPECT_EQ(
        build_request_body(picture_request()),
        R"({"contents":[{"parts":[{"inline_data":{"data":"Zm9vYmFy","mime_type":"image/png"}},)"
        R"({"text":"U"}],"role":"user"}],"generationConfig":{},)"
        R"("safetySettings":[)"
        R"({"category":"HARM_CATEGORY_HARASSMENT","threshold":"BLOCK_NONE"},)"
        R"({"category":"HARM_CATEGORY_HATE_SPEECH","threshold":"BLOCK_NONE"},)"
        R"({"category":"HARM_CATEGORY_SEXUALLY_EXPLICIT","threshold":"BLOCK_NONE"},)"
        R"({"category":"HARM_CATEGORY_DANGEROUS_CONTENT","threshold":"BLOCK_NONE"}],)"
        R"("systemInstruction":{"parts":[{"text":"S"}]}})");
}

TEST(PictureRequest, ChatCarriesAContentListWithADataAddress) {
    // Here the words come first and the picture second, the reverse of the Gemini body. The system
    // message keeps a plain string, while the user's content turns into a list to hold both parts.
    EXPECT_EQ(build_chat_body(picture_request()),
              R"({"messages":[{"content":"S","role":"system"},)"
              R"({"content":[{"text":"U","type":"text"},)"
              R"({"image_url":{"url":"data:image/png;base64,Zm9vYmFy"},"type":"image_url"}],)"
              R"("role":"user"}],"model":"m","stream":true})");
}

TEST(PictureRequest, FollowUpsCarryThePictureInTheFirstTurnOnly) {
    const Conversation conversation{picture_request(), "Atsakymas", {}};
    const GenerateRequest next = follow_up_request(conversation, "Kodėl?");
    const auto gemini = nlohmann::json::parse(build_request_body(next));
    // Three turns: the first question with the picture, the answer, and the new question.
    ASSERT_EQ(gemini["contents"].size(), 3u);
    EXPECT_EQ(gemini["contents"][0]["parts"][0]["inline_data"]["data"], "Zm9vYmFy");
    ASSERT_EQ(gemini["contents"][2]["parts"].size(), 1u);
    EXPECT_TRUE(gemini["contents"][2]["parts"][0].contains("text"));
    const auto chat = nlohmann::json::parse(build_chat_body(next));
    // One more than above, because in this protocol the system instruction is itself the first
    // message. The picture's turn is therefore at index 1 and the new question at 3.
    ASSERT_EQ(chat["messages"].size(), 4u);
    EXPECT_EQ(chat["messages"][1]["content"][1]["type"], "image_url");
    // A turn without a picture goes back to a plain string, the form that text-only servers
    // accept.
    EXPECT_TRUE(chat["messages"][3]["content"].is_string());
}

// The refusals come as nested JSON, flat JSON and bare text, so recognition works on the raw
// wording and cannot count on one structure.
TEST(PictureRefusals, TheWordsRealServersRefuseAPictureWith) {
    // Each as its server sends it; sources named beside each.
    for (
        std::string_view said : {
            // llama.cpp tools/server, a model loaded without its projector (--mmproj)
            R"({"error":{"code":500,"message":"image input is not supported - hint: if this is unexpected, you may need to provide the mmproj","type":"server_error"}})",
            // Ollama, a text-only model (ollama/ollama issue 17301)
            R"({"error":{"message":"this model does not support image input","type":"invalid_request_error","param":null,"code":null}})",
            // vLLM, a text-only model: its multimodal processor's limit
            R"({"object":"error","message":"At most 0 image(s) may be provided in one prompt.","type":"BadRequestError","param":null,"code":400})",
            // an Ollama from before pictures in this protocol (ollama/ollama issue 3690)
            "json: cannot unmarshal array into Go struct field Message.messages.content of type "
            "string",
        })
        EXPECT_TRUE(refuses_images(said)) << said;
    // Ordinary failures must not be taken for a refusal, or the user would be told to change the
    // model for no reason. One of them mentions a model too, so that word alone is not enough.
    for (std::string_view said :
         {"Rate limit reached", "model \"x\" not found, try pulling it first",
          "context window exceeded"})
        EXPECT_FALSE(refuses_images(said)) << said;
    // The second value is the model's name, which ends up in the message so that the user sees
    // which model to replace.
    const RunError shown = to_run_error(ChatError{ChatErrorKind::no_vision, "llama3.2"});
    EXPECT_EQ(shown.kind, "no_vision");
    EXPECT_EQ(shown.message,
              "Modelis „llama3.2“ nepriima paveikslėlių: pasirink modelį, kuris moka skaityti "
              "vaizdus.");
}

}  // namespace
}  // namespace pelkora
