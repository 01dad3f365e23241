// Cost of writing one request body: a composed system prompt and a selection
// of 1 KB or 100 KB of Lithuanian text with line breaks and quotes.
#include <benchmark/benchmark.h>

#include <string>

#include "gemini/request.hpp"
#include "modes/prompt.hpp"

namespace pelkora {
namespace {

// Appends whole sentences, so no multi-byte letter is cut in half; the result may run past `bytes`
// by less than one sentence, and 0 gives an empty string.
std::string lithuanian_text(std::size_t bytes) {
    static constexpr std::string_view kSentence =
        "Šiandien gavome laišką dėl sąskaitos už ąžuolines duris; "
        "prašome „patvirtinti“ iki penktadienio, 12:00.\n\"Ačiū\" – Jūsų įmonė.\n";
    std::string text;
    // The extra sentence covers that overshoot, so the appends never reallocate.
    text.reserve(bytes + kSentence.size());
    while (text.size() < bytes) text.append(kSentence);
    return text;
}

// Both prompts are composed before the loop, so only build_request_body is timed.
void BM_BuildRequestBody(benchmark::State& state) {
    GenerateRequest request;
    request.system_instruction = compose_system_instruction(ModeId::santrauka, AnswerLanguage::lt);
    request.user_text = compose_user_text(
        ModeId::santrauka, lithuanian_text(static_cast<std::size_t>(state.range(0))), {});
    request.minimal_thinking = true;
    std::size_t written = 0;
    for (auto _ : state) {
        std::string body = build_request_body(request);
        written = body.size();
        benchmark::DoNotOptimize(body);
    }
    // Throughput counts the bytes of the finished body, not of the selection; the request does not
    // change, so the last size stands for every iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(written));
    state.counters["body_bytes"] = static_cast<double>(written);
}
BENCHMARK(BM_BuildRequestBody)->Arg(1 << 10)->Arg(100 << 10);

// Here composing both texts is timed along with building the body; only the selection is prepared
// beforehand.
void BM_ComposeAndBuild(benchmark::State& state) {
    const std::string selection = lithuanian_text(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        GenerateRequest request;
        request.system_instruction =
            compose_system_instruction(ModeId::atsakymas, AnswerLanguage::lt);
        request.user_text = compose_user_text(ModeId::atsakymas, selection, {.tone = "trumpas"});
        benchmark::DoNotOptimize(build_request_body(request));
    }
}
// The sizes are 1024 and 102400 bytes, the same as above, so the two benchmarks can be set side by
// side.
BENCHMARK(BM_ComposeAndBuild)->Arg(1 << 10)->Arg(100 << 10);

}  // namespace
}  // namespace pelkora
