// The streaming call over libcurl against a server that misbehaves in every
// way we could think of: each fault ends in the error the user is shown,
// well within its limit, and the same transport then serves a normal call.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "fakes/gemini_stand_in.hpp"
#include "gemini/client.hpp"
#include "gemini/curl/curl_transport.hpp"
#include "quota/quota.hpp"

namespace pelkora {
namespace {

using namespace std::chrono_literals;
using test::body_response;
using test::Framing;
using test::GeminiStandIn;
using test::Piece;
using test::ScriptedResponse;
using test::sse_event;
using test::sse_response;
using test::text_json;
using Steady = std::chrono::steady_clock;

constexpr std::string_view key = "AIzaFaultKey-123";

// 2025-01-15 12:00:00 UTC.
const std::chrono::system_clock::time_point fixed_now{std::chrono::seconds(1736942400)};

// Far beyond any answer of the stand-in, however loaded the machine.
constexpr CallLimits roomy{20s, 20s, 20s};
// For the faults that only a limit can end.
constexpr CallLimits hasty{1500ms, 1500ms, 1500ms};

// What the user reads, written out here rather than taken from the code.
const RunError network{"network", "Nėra ryšio",
                       "Nepavyko pasiekti Gemini. Patikrink interneto ryšį."};
const RunError timeout{"timeout", "Gemini neatsako",
                       "Gemini per 30 s neatsakė. Pabandyk dar kartą."};
const RunError overloaded{"overloaded", "Gemini perkrautas",
                          "Google serveriai šiuo metu perkrauti. Pabandyk po kelių sekundžių."};
const RunError bad_key{
    "bad_key", "Raktas netinka",
    "Google nepriima šio rakto. Patikrink, ar nukopijavai visą raktą, arba susikurk naują "
    "aistudio.google.com/apikey."};
const RunError credits{
    "credits", "Rakto projekte baigėsi kreditai",
    "Raktas priklauso projektui su įjungtu mokėjimu, kuriame baigėsi kreditai. Susikurk raktą "
    "naujame projekte be mokėjimo – jis nemokamas."};
const RunError model_gone{
    "model_gone", "Modelis nebepasiekiamas",
    "Pasirinktas modelis nebepasiekiamas. Nustatymuose pasirink kitą modelį."};
const RunError thinking{
    "thinking", "Modelis nepalaiko nustatymo",
    "Šis modelis nepriima Pelkora nustatymų. Pasirink kitą modelį nustatymuose."};
const RunError rate_limited{"rate_limited", "Per daug užklausų",
                            "Per minutę išsiųsta per daug užklausų. Pabandyk po minutės."};

RunError quota_daily() {
    return {"quota_daily", "Dienos limitas baigėsi",
            "Nemokamas Gemini limitas šiandien išnaudotas. Jis atsinaujins apie " +
                quota_reset_time(fixed_now) + ". Gali pabandyti kitą modelį nustatymuose."};
}
RunError other(const std::string& detail) {
    return {"other", "Nepavyko", "Gemini grąžino klaidą: " + detail};
}

const std::string fffd = "\xEF\xBF\xBD";

std::string error_json(int code, std::string_view message) {
    return nlohmann::json{{"error", {{"code", code}, {"message", message}, {"status", "X"}}}}
        .dump();
}

// Neither search nor thinking: no refusal is retried, each fault shows as it is.
GenerateRequest plain_request() {
    GenerateRequest r;
    r.model = "gemini-test-flash";
    r.system_instruction = "Tu esi pagalbininkas.";
    r.user_text = "Sveikas";
    return r;
}

// Peak resident memory since the last reset, where the system offers it.
std::size_t status_bytes(std::string_view field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field)) return std::stoull(line.substr(field.size())) * 1024;
    return 0;
}
std::size_t rss() {
    return status_bytes("VmRSS:");
}
// AddressSanitizer holds freed blocks in quarantine, so under it the
// process's peak says nothing about what the client keeps.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryMeasurable = false;
#else
constexpr bool kMemoryMeasurable = true;
#endif

std::size_t peak_rss() {
    return status_bytes("VmHWM:");
}
void reset_peak_rss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

enum class Target {
    stand_in,
    stand_in_over_tls,  // an https:// base at the stand-in's plain port
    refused,            // a port nobody listens on
    unresolvable,       // a host name under .invalid
};

struct FaultCase {
    std::string name;
    Target target = Target::stand_in;
    std::optional<ScriptedResponse> script;  // what the stand-in answers, if it is asked at all
    CallLimits limits = roomy;
    std::optional<RunError> error;   // nothing: the call succeeds and ends with Done
    std::vector<std::string> texts;  // shown before the end, in order
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

ScriptedResponse greeting(std::string bytes) {
    ScriptedResponse r;
    r.greeting = std::move(bytes);
    return r;
}

FaultCase fault(std::string name, std::optional<ScriptedResponse> script,
                std::optional<RunError> error, std::vector<std::string> texts = {},
                CallLimits limits = roomy, Target target = Target::stand_in) {
    return {std::move(name), target, std::move(script), limits, std::move(error), std::move(texts)};
}

std::vector<FaultCase> connection_cases() {
    ScriptedResponse reset_before_head;
    reset_before_head.close_before_head = true;
    reset_before_head.reset = true;
    ScriptedResponse closed_before_head;
    closed_before_head.close_before_head = true;
    ScriptedResponse slow_head = sse_response({text_json("vėlai")});
    slow_head.head_byte_delay = 1s;
    const ScriptedResponse garbage = greeting("SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n");
    const auto tls = Target::stand_in_over_tls;

    return {
        fault("refused", std::nullopt, network, {}, roomy, Target::refused),
        fault("unresolvable_host", std::nullopt, network, {}, roomy, Target::unresolvable),
        fault("reset_before_head", reset_before_head, network),
        fault("closed_before_head", closed_before_head, network),
        fault("tls_to_plain_http", std::nullopt, network, {}, roomy, tls),
        fault("tls_answered_with_garbage", garbage, network, {}, roomy, tls),
        fault("http_answered_with_garbage", garbage, network),
        fault("head_one_byte_a_second", slow_head, timeout, {}, hasty),
    };
}

std::vector<FaultCase> body_cases() {
    const Piece whole = {sse_event(text_json("Pradžia"))};
    // After a pause, so the whole event is read before the connection breaks.
    const Piece half = {"data: {\"candidates\":[{\"content\":{\"parts\":[{\"te", 200ms};
    const Piece rest = {"xt\":\"pabaiga\"}]}}]}\r\n\r\n"};
    auto broken = [&](Framing framing, bool reset = false) {
        ScriptedResponse r;
        r.framing = framing;
        r.body = {whole, half, rest};
        r.close_after_pieces = 2;
        r.reset = reset;
        return r;
    };
    ScriptedResponse stalled;
    stalled.body = {whole, half};
    stalled.stall = 10s;
    ScriptedResponse unframed;  // its end is the connection's end, so nothing is missing
    unframed.framing = Framing::until_close;
    unframed.body = {whole, half};
    ScriptedResponse portal = body_response(200, "<html><body>Prisijunkite</body></html>");
    portal.headers = {{"Content-Type", "text/html"}};
    // Each byte well within the silence limit, the whole far beyond it.
    ScriptedResponse trickled_error = body_response(503, "");
    trickled_error.body.clear();
    for (char c : error_json(503, "The model is overloaded."))
        trickled_error.body.push_back({std::string(1, c), 500ms});

    // Raw bytes: a JSON writer would refuse them.
    const std::string bad_text = R"({"candidates":[{"content":{"parts":[{"text":"Lab)"
                                 "\xFF\xFE"
                                 R"(as"}]}}]})";
    const std::string bad_error = R"({"error":{"code":418,"message":"Blogas )"
                                  "\xC3"
                                  R"( x"}})";
    const std::vector<std::string> start = {"Pradžia"};

    return {
        fault("error_body_trickles", trickled_error, overloaded, {}, hasty),
        fault("stream_stalls_mid_event", stalled, timeout, start, hasty),
        fault("closed_mid_event", broken(Framing::content_length), network, start),
        fault("closed_mid_event_chunked", broken(Framing::chunked), network, start),
        fault("reset_mid_event", broken(Framing::content_length, true), network, start),
        fault("unframed_body_ends_mid_event", unframed, std::nullopt, start),
        fault("not_an_event_stream", portal, std::nullopt),
        fault("invalid_utf8_in_text", sse_response({bad_text}), std::nullopt,
              {"Lab" + fffd + fffd + "as"}),
        fault("invalid_utf8_in_stream_error", sse_response({text_json("a"), bad_error}),
              other("418: Blogas " + fffd + " x"), {"a"}),
        fault("invalid_utf8_in_error_body", body_response(400, "Blogas \xFF\xFE tekstas"),
              other("400: Blogas " + fffd + fffd + " tekstas")),
    };
}

FaultCase status_case(std::uint16_t status, std::string body, RunError error,
                      std::string_view what = {}) {
    std::string name = "status_" + std::to_string(status);
    if (!what.empty()) name += "_" + std::string(what);
    return fault(std::move(name), body_response(status, std::move(body)), std::move(error));
}

std::vector<FaultCase> status_cases() {
    const std::string message = "Something Went Wrong";
    const std::string key_invalid =
        R"({"error":{"code":400,"message":"Bad","details":[{"reason":"API_KEY_INVALID"}]}})";
    const std::string per_day =
        "Quota exceeded for metric: generate_content_free_tier_requests, limit: 0, "
        "quotaId: GenerateRequestsPerDayPerProjectPerModel";
    std::vector<FaultCase> cases = {
        status_case(400, error_json(400, "Thinking LEVEL is not supported."), thinking, "level"),
        status_case(400, error_json(400, "Thinking is not supported here."), thinking, "thinking"),
        status_case(400, key_invalid, bad_key, "key_invalid_in_details"),
        status_case(400, error_json(400, "API key not valid. Please pass a valid API key."),
                    bad_key, "key_not_valid"),
        status_case(400, error_json(400, "This model is no longer available."), model_gone,
                    "model_gone"),
        status_case(400, error_json(400, message), other("400: " + message), "other"),
        status_case(400, "Bad <b>things</b>", other("400: Bad <b>things</b>"), "not_json"),
        status_case(429, error_json(429, per_day), quota_daily(), "per_day"),
        status_case(429, error_json(429, "Resource has been exhausted."), rate_limited, "minute"),
        status_case(204, "", other("204: ")),
        status_case(302, "Moved", other("302: Moved")),
    };
    for (std::uint16_t s : {401, 403})
        cases.push_back(status_case(s, error_json(s, message), bad_key));
    cases.push_back(status_case(402, error_json(402, message), credits));
    cases.push_back(status_case(404, error_json(404, message), model_gone));
    for (std::uint16_t s : {500, 502, 503, 504})
        cases.push_back(status_case(s, error_json(s, message), overloaded));
    for (std::uint16_t s : {405, 418, 428, 430, 499, 501, 505, 599})
        cases.push_back(
            status_case(s, error_json(s, message), other(std::to_string(s) + ": " + message)));
    return cases;
}

std::vector<FaultCase> all_cases() {
    std::vector<FaultCase> all;
    for (auto part : {connection_cases(), body_cases(), status_cases()})
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

class FaultMatrixTest : public ::testing::Test {
protected:
    // What the sink saw: the first texts (an endless stream's are only
    // counted), and whether Done came.
    struct Seen {
        Result<CallOutcome, GeminiError> result;
        std::vector<std::string> texts;
        std::size_t text_events = 0;
        bool done = false;
        Steady::duration took{};
    };

    Seen call(GeminiClient& with, const CancelSignal& cancel = CancelSignal{}) {
        std::vector<std::string> texts;
        std::size_t text_events = 0;
        bool done = false;
        const auto started = Steady::now();
        auto result = with.stream_generate(key, plain_request(), cancel, [&](const StreamEvent& e) {
            if (auto* t = std::get_if<event::Text>(&e)) {
                if (++text_events <= 16) texts.push_back(t->text);
            }
            if (std::holds_alternative<event::Done>(e)) done = true;
        });
        return {std::move(result), std::move(texts), text_events, done, Steady::now() - started};
    }

    // The same transport, after whatever came before, answers normally.
    void expect_normal_call_works() {
        server.push(sse_response({text_json("Sveikas"), text_json(", vėl")}));
        Seen after = call(client);
        ASSERT_TRUE(after.result.ok()) << error_id(after.result.error().kind);
        EXPECT_THAT(after.texts, ::testing::ElementsAre("Sveikas", ", vėl"));
        EXPECT_TRUE(after.done);
    }

    GeminiStandIn server;
    CurlTransport transport;
    GeminiClient client{transport, server.base(), roomy, [] { return fixed_now; }};
};

class FaultCaseTest : public FaultMatrixTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    std::string base_for(Target target) {
        switch (target) {
            case Target::stand_in:
                return server.base();
            case Target::stand_in_over_tls:
                return "https://127.0.0.1:" + std::to_string(server.port()) + "/v1beta";
            case Target::refused: {
                GeminiStandIn gone;
                return gone.base();
            }
            case Target::unresolvable:
                return "http://pelkora-fault-matrix.invalid/v1beta";
        }
        return {};
    }
};

TEST_P(FaultCaseTest, EndsInItsErrorWithinItsLimitAndTheTransportRecovers) {
    const FaultCase& c = GetParam();
    if (c.script) server.push(*c.script);
    GeminiClient faulty(transport, base_for(c.target), c.limits, [] { return fixed_now; });

    Seen seen = call(faulty);

    if (c.error) {
        ASSERT_FALSE(seen.result.ok());
        EXPECT_EQ(to_run_error(seen.result.error()), *c.error);
        EXPECT_FALSE(seen.done);
    } else {
        ASSERT_TRUE(seen.result.ok()) << error_id(seen.result.error().kind);
        EXPECT_TRUE(seen.done);
    }
    EXPECT_EQ(seen.texts, c.texts);
    // Generous: only a limit that never fires would break it.
    EXPECT_LT(seen.took, c.limits.head + c.limits.silence + 10s);

    expect_normal_call_works();
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultCaseTest, ::testing::ValuesIn(all_cases()),
                         [](const auto& info) { return info.param.name; });

// A 2 GB error body, streamed and never held by the stand-in: the client keeps
// a bounded prefix, classifies it, and hangs up long before the end.
TEST_F(FaultMatrixTest, HugeErrorBodyIsCappedAndClassified) {
    constexpr std::size_t piece = 64 * 1024;
    constexpr std::size_t two_gb = std::size_t{2} << 30;
    struct Case {
        std::uint16_t status;
        std::string start;  // the body's first bytes, then 'x' up to 2 GB
        RunError error;
    };
    const std::vector<Case> cases = {
        {503, error_json(503, "overloaded") + " ", overloaded},
        {418, "Ne JSON: ", other("418: Ne JSON: " + std::string(300 - 9, 'x'))},
    };
    for (const Case& c : cases) {
        ScriptedResponse huge;
        huge.status = c.status;
        huge.body = {Piece{c.start},
                     Piece{std::string(piece, 'x'), 0ms, (two_gb - c.start.size()) / piece}};
        server.push(huge);
        const std::uint64_t sent_before = server.body_bytes_sent();
        const std::size_t rss_before = rss();
        reset_peak_rss();

        Seen seen = call(client);

        ASSERT_FALSE(seen.result.ok());
        EXPECT_EQ(to_run_error(seen.result.error()), c.error);
        EXPECT_LT(seen.took, 20s);
        if (kMemoryMeasurable) EXPECT_LT(peak_rss(), rss_before + 64 * 1024 * 1024) << c.status;
        expect_normal_call_works();  // also waits until the stand-in has let go
        EXPECT_LT(server.body_bytes_sent() - sent_before, 256u * 1024 * 1024) << c.status;
    }
}

// A server that never stops sending is not silent, so no time limit ends the
// call: the byte limit cuts it off, with what came whole before it, whether
// the stream brings endless events or one endless event, and memory stays
// bounded all the while. The stand-in stops writing once we hang up.
TEST_F(FaultMatrixTest, EndlessStreamIsCutOffAtTheByteLimit) {
    const std::string event = sse_event(text_json(std::string(16 * 1024, 'a')));
    constexpr std::size_t forever = std::size_t{1} << 30;
    struct Case {
        const char* name;
        std::vector<Piece> body;
        std::size_t text_events;
    };
    const std::vector<Case> cases = {
        {"endless_events", {Piece{event, 0ms, forever}}, roomy.stream_bytes / event.size()},
        {"one_endless_event",
         {Piece{"data: "}, Piece{std::string(64 * 1024, 'b'), 0ms, forever}},
         0},
    };
    for (const Case& c : cases) {
        ScriptedResponse endless;
        endless.headers = {{"Content-Type", "text/event-stream"}};
        endless.framing = Framing::chunked;
        endless.body = c.body;
        server.push(endless);
        const std::uint64_t sent_before = server.body_bytes_sent();
        const std::size_t rss_before = rss();
        reset_peak_rss();
        // Only a call that never ends meets this bound; it then fails below.
        CancelSignal bound;
        std::atomic<bool> returned{false};
        auto watcher = std::async(std::launch::async, [&] {
            for (auto give_up = Steady::now() + 60s; !returned && Steady::now() < give_up;)
                std::this_thread::sleep_for(5ms);
            bound.fire();
        });

        Seen seen = call(client, bound);
        returned = true;
        watcher.get();

        ASSERT_TRUE(seen.result.ok()) << c.name << ": " << error_id(seen.result.error().kind);
        EXPECT_EQ(*seen.result, (CallOutcome{{}, true})) << c.name;
        EXPECT_FALSE(seen.done);
        EXPECT_EQ(seen.text_events, c.text_events) << c.name;
        if (kMemoryMeasurable) EXPECT_LT(peak_rss(), rss_before + 64 * 1024 * 1024) << c.name;
        expect_normal_call_works();  // also waits until the stand-in has let go
        EXPECT_LT(server.body_bytes_sent() - sent_before, 256u * 1024 * 1024) << c.name;
    }
}

}  // namespace
}  // namespace pelkora
