// Stream cutting and parsing throughput, and the cost of small chunks.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "gemini/sse.hpp"
#include "values/stream_item.hpp"

namespace {

using pelkora::SseReader;

// Lithuanian answer text as it appears inside a JSON string.
const std::string_view kSentences[] = {
    "Šiandien Vilniuje šilta ir saulėta, o vakare gali trumpai palyti. ",
    "Laiške prašoma patvirtinti mokėjimą per nuorodą – tai būdingas sukčiavimo požymis. ",
    "**Santrauka:** dokumente aptariami trys pagrindiniai klausimai.\\n\\n",
    "Žodis „ąžuolas“ rašomas su nosine raide ir ilgąja balse ū. ",
    "- Pirma, patikrinkite siuntėjo adresą;\\n- antra, neatidarykite priedų.\\n",
};

std::string event_json(const std::string& text, int n) {
    return R"({"candidates":[{"content":{"parts":[{"text":")" + text +
           R"("}],"role":"model"},"index":0}],"usageMetadata":{"promptTokenCount":412,)"
           R"("candidatesTokenCount":)" +
           std::to_string(17 + n % 40) + R"(,"totalTokenCount":)" + std::to_string(429 + n) +
           R"(,"promptTokensDetails":[{"modality":"TEXT","tokenCount":412}]},)"
           R"("modelVersion":"gemini-2.5-flash","responseId":"mK3pZ-XjBtTnxN8Pq4OX-AM"})";
}

// About 1 MB of events of a few hundred bytes each, both terminators.
const std::string& realistic_stream() {
    static const std::string stream = [] {
        std::string s;
        for (int n = 0; s.size() < (1 << 20); ++n) {
            std::string text;
            for (int k = 0; k < 1 + n % 4; ++k) text += kSentences[(n + k) % 5];
            s += "data: " + event_json(text, n) + (n % 2 ? "\r\n\r\n" : "\n\n");
        }
        return s;
    }();
    return stream;
}

// One event whose text alone is `bytes` long.
std::string big_event(std::size_t bytes) {
    std::string text;
    for (int n = 0; text.size() < bytes; ++n) text += kSentences[n % 5];
    return "data: " + event_json(text, 0) + "\r\n\r\n";
}

std::size_t feed(std::string_view stream, std::size_t chunk, bool parse) {
    SseReader reader;
    std::size_t items = 0;
    for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
        for (const auto& data : reader.push(stream.substr(pos, chunk))) {
            items += parse ? pelkora::parse_event(data).size() : data.size();
        }
    }
    return items;
}

void BM_StreamReadAndParse(benchmark::State& state) {
    const std::string& stream = realistic_stream();
    const auto chunk = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(feed(stream, chunk, true));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_StreamReadAndParse)->Arg(1460)->Arg(16384)->Unit(benchmark::kMillisecond);

void BM_StreamReadOnly(benchmark::State& state) {
    const std::string& stream = realistic_stream();
    const auto chunk = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(feed(stream, chunk, false));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_StreamReadOnly)->Arg(1460)->Arg(16384)->Unit(benchmark::kMillisecond);

// Args: event size in KiB; 1 for byte by byte, 0 for the whole event in one
// push; 1 to parse the event too. A quarter-size event shows the cost per
// byte stays flat.
void BM_BigEvent(benchmark::State& state) {
    const std::string stream = big_event(static_cast<std::size_t>(state.range(0)) << 10);
    const std::size_t chunk = state.range(1) == 1 ? 1 : stream.size();
    const bool parse = state.range(2) != 0;
    for (auto _ : state) benchmark::DoNotOptimize(feed(stream, chunk, parse));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    state.SetLabel(std::string(chunk == 1 ? "byte by byte" : "whole") +
                   (parse ? ", read+parse" : ", read only"));
}
BENCHMARK(BM_BigEvent)
    ->ArgsProduct({{256, 1024}, {0, 1}, {0, 1}})
    ->ArgNames({"kib", "bytewise", "parse"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
