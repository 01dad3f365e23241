/*
 * Covers the path of a failed Gemini call from HTTP status and body to the text the user reads.
 * classify_http_error picks an ErrorKind and a detail, and error_title, error_message and
 * to_run_error turn those into Lithuanian wording. The first tests fix that vocabulary, the later
 * ones the classification: which status or phrase wins, where the message is taken from, and how
 * long or broken bodies are handled. The current time is passed in as an argument, so the results
 * do not depend on the clock.
 */
#include "gemini/errors.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "quota/quota.hpp"
#include "util/text.hpp"

namespace pelkora {
namespace {

using namespace std::chrono;

// Noon UTC on a fixed day. The reset time of the daily quota is worked out from it, and the
// "10:00" expected further down holds for this instant.
const system_clock::time_point kNoon = sys_days{2026y / 1 / 15} + 12h;

// Listed in the order of the enum, which the next test checks against the index. A new kind has to
// go in at the same position here and in the ids below.
constexpr std::array kAllKinds = {
    ErrorKind::no_key,       ErrorKind::bad_key,    ErrorKind::credits,    ErrorKind::quota_daily,
    ErrorKind::rate_limited, ErrorKind::thinking,   ErrorKind::model_gone, ErrorKind::network,
    ErrorKind::timeout,      ErrorKind::overloaded, ErrorKind::blocked,    ErrorKind::empty,
    ErrorKind::other,
};

TEST(ErrorVocabulary, IdsAreDistinctAndRoundTrip) {
    const std::array<std::string_view, 13> ids = {
        "no_key",  "bad_key", "credits",    "quota_daily", "rate_limited", "thinking", "model_gone",
        "network", "timeout", "overloaded", "blocked",     "empty",        "other"};
    // The loop is bounded by kAllKinds but also indexes ids, so the two arrays must have the same
    // length.
    for (std::size_t i = 0; i < kAllKinds.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(kAllKinds[i]), i);
        EXPECT_EQ(error_id(kAllKinds[i]), ids[i]);
        EXPECT_EQ(parse_error_id(ids[i]), kAllKinds[i]);
    }
    // Ids are matched exactly: another letter case, an empty string or a trailing space gives no
    // kind.
    EXPECT_EQ(parse_error_id("Other"), std::nullopt);
    EXPECT_EQ(parse_error_id(""), std::nullopt);
    EXPECT_EQ(parse_error_id("other "), std::nullopt);
}

TEST(ErrorVocabulary, TitlesAndMessagesAreExact) {
    struct Row {
        ErrorKind kind;
        const char* title;
        const char* message;
    };
    const Row rows[] = {
        {ErrorKind::no_key, "Nėra rakto",
         "Įvesk nemokamą Gemini raktą nustatymuose (skirtukas „Raktas“)."},
        {ErrorKind::bad_key, "Raktas netinka",
         "Google nepriima šio rakto. Patikrink, ar nukopijavai visą raktą, arba susikurk naują "
         "aistudio.google.com/apikey."},
        {ErrorKind::credits, "Rakto projekte baigėsi kreditai",
         "Raktas priklauso projektui su įjungtu mokėjimu, kuriame baigėsi kreditai. Susikurk raktą "
         "naujame projekte be mokėjimo – jis nemokamas."},
        {ErrorKind::quota_daily, "Dienos limitas baigėsi",
         "Nemokamas Gemini limitas šiandien išnaudotas. Jis atsinaujins apie 10:00. Gali "
         "pabandyti kitą modelį nustatymuose."},
        {ErrorKind::rate_limited, "Per daug užklausų",
         "Per minutę išsiųsta per daug užklausų. Pabandyk po minutės."},
        {ErrorKind::thinking, "Modelis nepalaiko nustatymo",
         "Šis modelis nepriima Pelkora nustatymų. Pasirink kitą modelį nustatymuose."},
        {ErrorKind::model_gone, "Modelis nebepasiekiamas",
         "Pasirinktas modelis nebepasiekiamas. Nustatymuose pasirink kitą modelį."},
        {ErrorKind::network, "Nėra ryšio", "Nepavyko pasiekti Gemini. Patikrink interneto ryšį."},
        {ErrorKind::timeout, "Gemini neatsako", "Gemini per 30 s neatsakė. Pabandyk dar kartą."},
        {ErrorKind::overloaded, "Gemini perkrautas",
         "Google serveriai šiuo metu perkrauti. Pabandyk po kelių sekundžių."},
        {ErrorKind::blocked, "Gemini atsisakė atsakyti",
         "Gemini šio teksto neapdorojo (priežastis: 10:00). Pabandyk kitą režimą arba trumpesnę "
         "ištrauką."},
        {ErrorKind::empty, "Tuščias atsakymas",
         "Gemini grąžino tuščią atsakymą. Pabandyk dar kartą."},
        {ErrorKind::other, "Nepavyko", "Gemini grąžino klaidą: 10:00"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(error_id(row.kind)));
        // Every kind gets the same detail; only three messages show it.
        GeminiError e{row.kind, "10:00"};
        EXPECT_EQ(error_title(row.kind), row.title);
        EXPECT_EQ(error_message(e), row.message);
        EXPECT_EQ(to_run_error(e),
                  (RunError{std::string(error_id(row.kind)), row.title, row.message}));
    }
    // The address is written out in the message and also exists as a constant; this keeps the two
    // in step.
    EXPECT_NE(error_message({ErrorKind::bad_key, {}}).find(KEY_PAGE_ADDRESS), std::string::npos);
}

TEST(ErrorVocabulary, DetailIsInsertedOnceAndVerbatim) {
    // Braces inside the detail are plain text. A second round of formatting would lose them or
    // fail on them.
    EXPECT_EQ(error_message({ErrorKind::other, "a {} b"}), "Gemini grąžino klaidą: a {} b");
    EXPECT_EQ(error_message({ErrorKind::blocked, "SAFETY"}),
              "Gemini šio teksto neapdorojo (priežastis: SAFETY). Pabandyk kitą režimą arba "
              "trumpesnę ištrauką.");
    // An empty detail leaves the sentence ending after the colon and space; no substitute text is
    // put in.
    EXPECT_EQ(error_message({ErrorKind::other, ""}), "Gemini grąžino klaidą: ");
}

// The message is pasted in without escaping, so a backslash sequence reaches the JSON as written,
// which a later test uses. The code inside is 400 whatever status a test passes, so rows such as
// 403 also show that the status argument decides.
std::string error_body(const std::string& message) {
    return R"({"error":{"code":400,"message":")" + message + R"(","status":"INVALID_ARGUMENT"}})";
}

struct Case {
    const char* name;
    std::uint16_t status;
    std::string body;
    ErrorKind kind;
};

TEST(ClassifyHttpError, StatusAndPhraseTable) {
    // The message here matches no phrase; the key error can be recognised only from the reason in
    // details, outside the message.
    const std::string invalid_key_details =
        R"({"error":{"code":400,"message":"Bad request.","details":[{"reason":"API_KEY_INVALID"}]}})";
    // For 400 the message phrases decide, with thinking checked before the key. 429 splits into
    // per-day and per-minute limits. The other rows follow the status alone, and the neighbours
    // 501 and 505 show that overloaded covers 500, 502, 503 and 504, not the whole 5xx range. Odd
    // values such as 0, 200 and 65535 must land in other.
    const Case cases[] = {
        {"thinking level", 400, error_body("Thinking Level is not supported for this model."),
         ErrorKind::thinking},
        {"thinking is not", 400, error_body("THINKING IS NOT supported"), ErrorKind::thinking},
        {"reason only in details", 400, invalid_key_details, ErrorKind::bad_key},
        {"api key not valid", 400, error_body("API key not valid. Please pass a valid API key."),
         ErrorKind::bad_key},
        {"model retired", 400, error_body("This model is No Longer Available."),
         ErrorKind::model_gone},
        {"thinking outranks the key", 400, error_body("thinking level; api key not valid"),
         ErrorKind::thinking},
        {"400 plain", 400, error_body("Invalid JSON payload."), ErrorKind::other},
        {"401", 401, "", ErrorKind::bad_key},
        {"403", 403, error_body("Permission denied"), ErrorKind::bad_key},
        {"402", 402, "", ErrorKind::credits},
        {"404", 404, "nope", ErrorKind::model_gone},
        {"405", 405, "", ErrorKind::other},
        {"428", 428, "", ErrorKind::other},
        {"429 per minute", 429, error_body("Quota exceeded: GenerateRequestsPerMinute"),
         ErrorKind::rate_limited},
        {"430", 430, "", ErrorKind::other},
        {"499", 499, "", ErrorKind::other},
        {"500", 500, "", ErrorKind::overloaded},
        {"501", 501, "", ErrorKind::other},
        {"502", 502, "", ErrorKind::overloaded},
        {"503", 503, error_body("The model is overloaded."), ErrorKind::overloaded},
        {"504", 504, "", ErrorKind::overloaded},
        {"505", 505, "", ErrorKind::other},
        {"200", 200, "", ErrorKind::other},
        {"0", 0, "", ErrorKind::other},
        {"max", 65535, "", ErrorKind::other},
        // Phrases count in the message only, except the two body checks.
        {"thinking only outside message", 400,
         R"({"error":{"message":"x","note":"thinking level"}})", ErrorKind::other},
        {"401 ignores phrases", 401, error_body("thinking level"), ErrorKind::bad_key},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classify_http_error(c.status, c.body, kNoon).kind, c.kind);
    }
}

TEST(ClassifyHttpError, DailyQuotaCarriesResetTime) {
    // The message does not mention a day. The match comes from "PerDay" inside quotaId, so the
    // search has to cover the whole body and ignore case.
    const std::string body =
        R"({"error":{"code":429,"message":"You exceeded your current quota.","details":[{"quotaId":"GenerateRequestsPerDayPerProjectPerModel-FreeTier"}]}})";
    GeminiError e = classify_http_error(429, body, kNoon);
    // For this kind the detail is the reset time, not the server's message, because the user's
    // text is built around it.
    EXPECT_EQ(e, (GeminiError{ErrorKind::quota_daily, quota_reset_time(kNoon)}));
    EXPECT_EQ(e.detail, "10:00");

    // "perday" anywhere in the body, any case, even where the body is no JSON.
    EXPECT_EQ(classify_http_error(429, "PERDAY", kNoon).kind, ErrorKind::quota_daily);
    // The phrase has no space in it, so "per day" does not count, and a 429 without the phrase
    // falls back to rate_limited.
    EXPECT_EQ(classify_http_error(429, "per day", kNoon).kind, ErrorKind::rate_limited);
}

TEST(ClassifyHttpError, OtherDetailIsStatusAndMessageAsReceived) {
    // Matching ignores letter case, but the detail must keep the capitals as received.
    EXPECT_EQ(classify_http_error(400, error_body("Invalid JSON Payload"), kNoon),
              (GeminiError{ErrorKind::other, "400: Invalid JSON Payload"}));
    // Not JSON: the raw body is the message.
    EXPECT_EQ(classify_http_error(400, "<html>Bad Request</html>", kNoon),
              (GeminiError{ErrorKind::other, "400: <html>Bad Request</html>"}));
    // With an empty body the status and separator remain, so the detail is never blank.
    EXPECT_EQ(classify_http_error(418, "", kNoon), (GeminiError{ErrorKind::other, "418: "}));
}

TEST(ClassifyHttpError, MessageFallsBackToTheWholeBody) {
    // In none of these bodies can a string be read at error.message, so the body itself serves as
    // the message. For the first one the detail is the status, a colon, a space and then
    // {"error":"quota"} unchanged.
    const char* bodies[] = {
        R"({"error":"quota"})",                   // error not an object
        R"({"error":{"message":42}})",            // message not a string
        R"({"error":{"msg":"x"}})",               // no message
        R"(["error",{"message":"x"}])",           // not an object
        R"({"error":{"message":"x"}} trailing)",  // not one JSON document
        R"({"error":{"message":"x")",             // cut short
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        EXPECT_EQ(classify_http_error(599, body, kNoon).detail, std::string("599: ") + body);
    }
}

TEST(ClassifyHttpError, DetailCutsAtThreeHundredScalars) {
    // Two-, three- and four-byte characters; a byte cut would split one.
    std::string message;
    // 200 rounds of three characters make 600 scalars, and the cut at 300 leaves exactly 100
    // rounds. A round takes 2 + 3 + 4 = 9 bytes, so a cut at byte 300 would come after 33 rounds,
    // one "ą" and the first byte of "€".
    for (int i = 0; i < 200; ++i) message += "ą€😀";
    GeminiError e = classify_http_error(500 + 99, error_body(message), kNoon);
    std::string expected_tail;
    for (int i = 0; i < 100; ++i) expected_tail += "ą€😀";
    // The status prefix does not count towards the 300.
    EXPECT_EQ(e.detail, "599: " + expected_tail);
    EXPECT_TRUE(is_valid_utf8(e.detail));

    // One below the limit, so nothing may be cut.
    std::string short_message(299, 'x');
    EXPECT_EQ(classify_http_error(599, error_body(short_message), kNoon).detail,
              "599: " + short_message);
}

TEST(ClassifyHttpError, UnicodeLowerCasingAndBrokenBodies) {
    // Full lower-casing: U+212A KELVIN SIGN lower-cases to "k".
    EXPECT_EQ(classify_http_error(400, error_body("THIN\u212AING LEVEL"), kNoon).kind,
              ErrorKind::thinking);
    // Escaped text in the JSON message is decoded before matching.
    EXPECT_EQ(classify_http_error(400, error_body(R"(thinking\u0020level)"), kNoon).kind,
              ErrorKind::thinking);

    // Raw bytes that are not UTF-8 are repaired, never a crash or a torn character.
    std::string raw = "bad \xC3 byte \xF0\x9F\x98 and \xFF end";
    GeminiError e = classify_http_error(599, raw, kNoon);
    EXPECT_EQ(e.detail, "599: bad \uFFFD byte \uFFFD and \uFFFD end");
    // A three-byte character cut short inside the JSON string must not hide the phrase before it.
    std::string raw_json = "{\"error\":{\"message\":\"api key not valid \xE2\x82\"}}";
    EXPECT_EQ(classify_http_error(400, raw_json, kNoon).kind, ErrorKind::bad_key);
    // The length is given because the string contains a NUL: six letters, the NUL and one bad byte
    // make 8. Without it the constructor would stop after "perday".
    EXPECT_EQ(classify_http_error(429, std::string("perday\0\xFE", 8), kNoon).kind,
              ErrorKind::quota_daily);
}

TEST(ClassifyHttpError, DeeplyNestedBodyIsJustText) {
    // Brackets that never close are not valid JSON, so the raw body becomes the message and is cut
    // to 300 characters. The depth matters as well: a parser that recurses once per level could
    // run out of stack here.
    std::string body(100000, '[');
    GeminiError e = classify_http_error(400, body, kNoon);
    EXPECT_EQ(e.kind, ErrorKind::other);
    EXPECT_EQ(e.detail, "400: " + std::string(300, '['));
    // This one is well-formed: the 50000 arrays are closed again and sit in a field beside the
    // message. Depth alone must not cause the fallback to the raw body, so the detail is still
    // just "x" after the status.
    std::string deep = R"({"error":{"message":"x","d":)" + std::string(50000, '[') +
                       std::string(50000, ']') + "}}";
    EXPECT_EQ(classify_http_error(400, deep, kNoon).detail, "400: x");
}

}  // namespace
}  // namespace pelkora
