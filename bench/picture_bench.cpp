// A 4K screen's worth of pixels to a request body: scaled to 1,568 px on the
// long side, encoded (PNG, or JPEG for a photo), and written into Gemini's
// and a chat server's body with its base64. Two kinds of picture: a screen
// of text (what a marked part mostly is) and a photo-like one (smooth
// colours with grain, which makes PNG large and JPEG the choice).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "gemini/request.hpp"
#include "image/prepare.hpp"
#include "image/scale.hpp"
#include "modes/prompt.hpp"
#include "openai/request.hpp"

namespace pelkora {
namespace {

Picture screen_of_text(int width, int height) {
    Picture p{width, height,
              std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* px = &p.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            const bool ink = (y % 28) < 16 && (x % 11) < 3 && ((x / 70) * 7 + y / 28) % 5 != 0;
            const bool panel = x < 420;  // a side bar of another shade
            const std::uint8_t shade = ink ? 30 : panel ? 236 : 252;
            px[0] = px[1] = px[2] = shade;
            px[3] = 255;
        }
    return p;
}

Picture photo(int width, int height) {
    Picture p{width, height,
              std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    std::mt19937 random(3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* px = &p.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            const int grain = static_cast<int>(random() % 24) - 12;
            px[0] = static_cast<std::uint8_t>(std::clamp(x * 200 / width + 30 + grain, 0, 255));
            px[1] = static_cast<std::uint8_t>(std::clamp(y * 180 / height + 40 + grain, 0, 255));
            px[2] = static_cast<std::uint8_t>(std::clamp(120 + (x + y) % 60 + grain, 0, 255));
            px[3] = 255;
        }
    return p;
}

void BM_ScreenToRequestBody(benchmark::State& state) {
    const bool chat = state.range(1) == 1;
    const Picture picture = state.range(0) == 0 ? screen_of_text(3840, 2160) : photo(3840, 2160);
    GenerateRequest request;
    request.system_instruction =
        compose_system_instruction(ModeId::faktu_patikra, AnswerLanguage::lt);
    request.user_text = "Text:\n(the attached picture)";
    std::size_t body_bytes = 0;
    std::string mime;
    for (auto _ : state) {
        auto prepared = prepare_picture(picture);
        if (!prepared) {
            state.SkipWithError(prepared.error().message.c_str());
            return;
        }
        mime = prepared->mime_type;
        request.image = std::make_shared<const EncodedImage>(std::move(*prepared));
        std::string body = chat ? build_chat_body(request) : build_request_body(request);
        body_bytes = body.size();
        benchmark::DoNotOptimize(body);
    }
    state.counters["body_bytes"] = static_cast<double>(body_bytes);
    state.SetLabel(mime + (chat ? ", chat body" : ", Gemini body"));
}
BENCHMARK(BM_ScreenToRequestBody)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"photo", "chat"})
    ->Unit(benchmark::kMillisecond);

// The parts alone, for the screen of text: scaling, then encoding.
void BM_ScaleOnly(benchmark::State& state) {
    const Picture picture = screen_of_text(3840, 2160);
    for (auto _ : state) {
        Picture scaled = scale_down(picture, fitted_size(3840, 2160, kMaxPictureSide));
        benchmark::DoNotOptimize(scaled);
    }
}
BENCHMARK(BM_ScaleOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelkora
