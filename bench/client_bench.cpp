// The Gemini client over loopback against the local stand-in: event latency,
// cancellation latency in each phase, and memory while a 10 MB answer streams.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "fakes/chat_stand_in.hpp"
#include "fakes/gemini_stand_in.hpp"
#include "fakes/unanswered_port.hpp"
#include "gemini/client.hpp"
#include "gemini/curl/curl_transport.hpp"
#include "openai/client.hpp"

namespace pelkora {
namespace {

using namespace std::chrono_literals;
using test::GeminiStandIn;
using test::Piece;
using test::ScriptedResponse;
using test::sse_event;
using test::text_json;
using Steady = std::chrono::steady_clock;

constexpr std::string_view key = "AIzaBenchKey";
// The byte limit above the 10 MB answer, so the whole stream is measured.
const CallLimits patient{60s, 60s, 60s, 64u << 20};

GenerateRequest bench_request() {
    GenerateRequest r;
    r.model = "gemini-bench-flash";
    r.system_instruction = "Summarise.";
    r.user_text = "Some selected text.";
    return r;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// From the stand-in starting to write each of the round's text events (the
// last pieces written but `after`) to the sink holding its text.
template <class Written>
void add_latencies(std::vector<double>& out, const std::vector<Steady::time_point>& received,
                   const Written& written, std::size_t after) {
    // Skips the pieces of earlier rounds. With 402 times written, 200 received and one piece after
    // them, the round's text starts at index 201. The subtraction is unsigned, so written must
    // hold at least received.size() + after times; callers check the received count first.
    const auto first = written.size() - received.size() - after;
    for (std::size_t i = 0; i < received.size(); ++i) {
        const std::chrono::duration<double, std::micro> d = received[i] - written[first + i];
        out.push_back(d.count());
    }
}

void report_latencies(benchmark::State& state, const std::vector<double>& latencies_us) {
    state.counters["median_us"] = percentile(latencies_us, 0.5);
    state.counters["p99_us"] = percentile(latencies_us, 0.99);
    state.counters["max_us"] = percentile(latencies_us, 1.0);
}

// From the stand-in starting to write an event to the sink holding its text.
void BM_EventLatency(benchmark::State& state) {
    constexpr int events = 200;
    GeminiStandIn server;
    CurlTransport transport;
    GeminiClient client(transport, server.base(), patient);
    CancelSignal never;
    std::vector<double> latencies_us;

    for (auto _ : state) {
        ScriptedResponse r;
        r.framing = test::Framing::chunked;
        // One piece for each event gives add_latencies one write time to pair with each arrival.
        for (int i = 0; i < events; ++i) r.body.push_back({sse_event(text_json("žodis ")), 2ms});
        server.push(r);
        std::vector<Steady::time_point> received;
        received.reserve(events);
        auto result =
            client.stream_generate(key, bench_request(), never, [&](const StreamEvent& e) {
                // The time is taken inside the sink, as the text is handed over. Other kinds of
                // event are passed over so that the count matches the text pieces.
                if (std::holds_alternative<event::Text>(e)) received.push_back(Steady::now());
            });
        const auto written = server.piece_times();
        // The pairing in add_latencies goes by position alone, so a lost or extra text event would
        // shift it; such a round is refused before its times are used.
        if (!result.ok() || received.size() != static_cast<std::size_t>(events)) {
            state.SkipWithError("stream failed");
            return;
        }
        add_latencies(latencies_us, received, written, 0);
    }
    report_latencies(state, latencies_us);
}
// Ten rounds of 200 events put 2,000 latencies behind the percentiles.
BENCHMARK(BM_EventLatency)->Iterations(10)->Unit(benchmark::kMillisecond);

// The same for a chat-completions stream: its events, its parser, its client.
void BM_ChatEventLatency(benchmark::State& state) {
    constexpr int events = 200;
    GeminiStandIn server;
    CurlTransport transport;
    ChatClient client(transport, test::chat_base(server), patient);
    CancelSignal never;
    std::vector<double> latencies_us;

    for (auto _ : state) {
        ScriptedResponse r;
        r.framing = test::Framing::chunked;
        for (int i = 0; i < events; ++i)
            r.body.push_back({sse_event(test::delta_json("žodis ")), 2ms});
        r.body.push_back({"data: [DONE]\n\n"});
        server.push(r);
        std::vector<Steady::time_point> received;
        received.reserve(events);
        // Arrivals are stamped as in BM_EventLatency, so the two sets of numbers can be compared.
        auto result = client.stream_generate("", bench_request(), never, [&](const StreamEvent& e) {
            if (std::holds_alternative<event::Text>(e)) received.push_back(Steady::now());
        });
        const auto written = server.piece_times();
        if (!result.ok() || received.size() != static_cast<std::size_t>(events)) {
            state.SkipWithError("stream failed");
            return;
        }
        // The [DONE] piece is the last one written.
        add_latencies(latencies_us, received, written, 1);
    }
    report_latencies(state, latencies_us);
}
BENCHMARK(BM_ChatEventLatency)->Iterations(10)->Unit(benchmark::kMillisecond);

// Where the call is waiting when the signal comes: at a port from UnansweredPort, for a delayed
// response head, or for more of a body that stalled after its first event. The values travel as
// the benchmark's argument and are cast back from state.range(0).
enum Phase { connecting, head, streaming };

// One call cancelled in the given phase; the iteration time is from the
// signal to stream_generate returning.
void BM_CancelLatency(benchmark::State& state) {
    const auto phase = static_cast<Phase>(state.range(0));
    GeminiStandIn server;
    test::UnansweredPort unanswered;
    CurlTransport transport;
    GeminiClient client(
        transport, phase == connecting ? unanswered.origin() + "/v1beta" : server.base(), patient);
    double worst_ms = 0;
    // Kept across rounds because each head round waits for one request more than the last: 1, then
    // 2, then 3. Only the firing thread touches it, and fired.get() ends that thread's work before
    // the next round starts.
    std::size_t requests = 0;

    for (auto _ : state) {
        ScriptedResponse r;
        r.body = {{sse_event(text_json("pradžia"))}};
        // The 10 s waits here and below far outlast the 20 ms before the signal, yet stay under
        // the 60 s limits in patient, so it is the signal that should end the call.
        if (phase == head) r.head_delay = 10s;
        if (phase == streaming) r.stall = 10s;
        // When connecting, the client is pointed at the other port and would never collect a
        // response queued here.
        if (phase != connecting) server.push(r);

        CancelSignal cancel;
        std::promise<void> in_phase;
        // stream_generate blocks this thread, so the signal has to come from another one, started
        // beforehand. The moment of firing comes back through the future.
        auto fired = std::async(std::launch::async, [&] {
            if (phase == head) server.wait_for_requests(++requests, 5s);
            if (phase == streaming) in_phase.get_future().wait();
            std::this_thread::sleep_for(20ms);  // let the call settle into its wait
            // Taken before fire(), so the cost of firing counts towards the latency.
            const auto at = Steady::now();
            cancel.fire();
            return at;
        });
        bool first = true;
        auto result = client.stream_generate(key, bench_request(), cancel, [&](const StreamEvent&) {
            // A promise can be set only once and a second set_value would throw, so only the first
            // event reports the phase.
            if (std::exchange(first, false)) in_phase.set_value();
        });
        // Read before fired.get(), so waiting for the other thread is not counted.
        const auto returned = Steady::now();
        const std::chrono::duration<double> latency = returned - fired.get();
        // A cancelled call is expected to return an ok result; an error means it ended some other
        // way and its time would say nothing about cancelling.
        if (!result.ok()) {
            state.SkipWithError("call failed instead of being cancelled");
            return;
        }
        state.SetIterationTime(latency.count());
        worst_ms = std::max(worst_ms, latency.count() * 1000);
    }
    state.counters["max_ms"] = worst_ms;
}
// Manual time leaves out the set-up and the 20 ms pause, so only the signal-to-return span is
// reported.
BENCHMARK(BM_CancelLatency)
    ->ArgName("phase")
    ->Arg(connecting)
    ->Arg(head)
    ->Arg(streaming)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The field is matched at the start of a line and must include its colon, since the number is
// parsed from right after it. stol skips the blanks and stops at the unit, so "VmHWM:   5120 kB"
// gives 5120. A field that is not found gives -1.
long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

void reset_peak_rss() {
    // Sets the kernel's peak (VmHWM) back to the current resident size, so an earlier peak cannot
    // hide this round's growth. The temporary stream is closed at the end of the statement, which
    // puts the write out before the function returns.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Peak resident memory growth while a 10 MB answer streams through the call.
void BM_StreamTenMegabytes(benchmark::State& state) {
    const std::string event = sse_event(text_json(std::string(8 * 1024, 'a')));
    // Whole events only, so the body ends at or just under 10 MiB: an event of 8,300 bytes would
    // give 1,263 of them, 10,482,900 bytes.
    const std::size_t count = (10u << 20) / event.size();
    GeminiStandIn server;
    CurlTransport transport;
    GeminiClient client(transport, server.base(), patient);
    CancelSignal never;
    long growth_kb = 0;
    std::size_t text_bytes = 0;

    for (auto _ : state) {
        ScriptedResponse r;
        // One event with a repeat count, rather than a ten-megabyte string that would itself weigh
        // on the memory being measured.
        r.body = {{event, 0ms, count}};
        server.push(r);
        reset_peak_rss();
        // Must follow the reset, or the difference taken after the call would start from an old
        // peak.
        const long before = status_kb("VmHWM:");
        text_bytes = 0;
        auto result =
            client.stream_generate(key, bench_request(), never, [&](const StreamEvent& e) {
                // Only the size is kept; storing the text would add the answer itself to the
                // measured growth.
                if (auto* t = std::get_if<event::Text>(&e)) text_bytes += t->text.size();
            });
        // The largest growth of the rounds is reported, while text_bytes starts again each round
        // and shows the last one.
        growth_kb = std::max(growth_kb, status_kb("VmHWM:") - before);
        if (!result.ok()) {
            state.SkipWithError("stream failed");
            return;
        }
    }
    state.counters["body_MB"] = static_cast<double>(event.size() * count) / (1 << 20);
    state.counters["text_MB"] = static_cast<double>(text_bytes) / (1 << 20);
    state.counters["peak_rss_growth_KB"] = static_cast<double>(growth_kb);
}
BENCHMARK(BM_StreamTenMegabytes)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pelkora
