// Cost of writing one request body: a composed system prompt and a selection
// of 1 KB or 100 KB of Lithuanian text with line breaks and quotes; and a
// follow-up's body at the end of a 20-turn Lithuanian conversation.
#include <benchmark/benchmark.h>

#include <string>

#include "gemini/request.hpp"
#include "modes/prompt.hpp"
#include "openai/request.hpp"
#include "runner/conversation.hpp"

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

// The last question of a conversation at its bound: a 1 KB selection, then
// 20 answers of about 1.5 KB and 20 questions, all Lithuanian. What a
// follow-up costs before it is sent: the turns gathered, then the body.
// Argument 0 is Gemini's body, 1 the chat-completions body.
void BM_ConversationBody(benchmark::State& state) {
    Conversation conversation;
    conversation.first.system_instruction =
        compose_system_instruction(ModeId::santrauka, AnswerLanguage::lt);
    conversation.first.user_text =
        compose_user_text(ModeId::santrauka, lithuanian_text(1 << 10), {});
    conversation.first.minimal_thinking = true;
    conversation.answer = lithuanian_text(1500);
    for (RunId i = 0; i + 1 < 20; ++i)
        conversation.follow_ups.push_back({i + 2,
                                           "O ką daryti, jei sąskaita vėluoja ilgiau nei mėnesį?",
                                           lithuanian_text(1500), true});
    const std::string question = "Ar galiu nutraukti sutartį anksčiau?";
    const bool chat = state.range(0) == 1;
    std::size_t written = 0;
    for (auto _ : state) {
        const GenerateRequest request = follow_up_request(conversation, question);
        std::string body = chat ? build_chat_body(request) : build_request_body(request);
        written = body.size();
        benchmark::DoNotOptimize(body);
    }
    state.counters["body_bytes"] = static_cast<double>(written);
    state.counters["turns"] = static_cast<double>(1 + 2 * 20);
}
BENCHMARK(BM_ConversationBody)->Arg(0)->Arg(1);

}  // namespace
}  // namespace pelkora
