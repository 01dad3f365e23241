/*
 * Turns failed Gemini calls into an error kind and the Lithuanian text the user reads.
 * classify_http_error picks the kind from the HTTP status and, for 400 and 429, from words in the
 * body; to_run_error then joins the kind's id, title and message. All texts come from one constant
 * table indexed by kind, which parse_error_id searches the other way, from id to kind. No state is
 * kept between calls.
 */
#include "gemini/errors.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "quota/quota.hpp"
#include "util/text.hpp"

namespace pelkora {

namespace {

// The views point at string literals, which live as long as the program, so error_id and
// error_title can hand them out without copying.
struct KindText {
    std::string_view id;
    std::string_view title;
    std::string_view message;  // "{}" marks where the detail goes
};

// In ErrorKind order.
constexpr std::array<KindText, 13> kKinds = {{
    {"no_key", "Nėra rakto", "Įvesk nemokamą Gemini raktą nustatymuose (skirtukas „Raktas“)."},
    {"bad_key", "Raktas netinka",
     "Google nepriima šio rakto. Patikrink, ar nukopijavai visą raktą, arba susikurk naują "
     "aistudio.google.com/apikey."},
    {"credits", "Rakto projekte baigėsi kreditai",
     "Raktas priklauso projektui su įjungtu mokėjimu, kuriame baigėsi kreditai. Susikurk raktą "
     "naujame projekte be mokėjimo – jis nemokamas."},
    {"quota_daily", "Dienos limitas baigėsi",
     "Nemokamas Gemini limitas šiandien išnaudotas. Jis atsinaujins apie {}. Gali pabandyti kitą "
     "modelį nustatymuose."},
    {"rate_limited", "Per daug užklausų",
     "Per minutę išsiųsta per daug užklausų. Pabandyk po minutės."},
    {"thinking", "Modelis nepalaiko nustatymo",
     "Šis modelis nepriima Pelkora nustatymų. Pasirink kitą modelį nustatymuose."},
    {"model_gone", "Modelis nebepasiekiamas",
     "Pasirinktas modelis nebepasiekiamas. Nustatymuose pasirink kitą modelį."},
    {"network", "Nėra ryšio", "Nepavyko pasiekti Gemini. Patikrink interneto ryšį."},
    {"timeout", "Gemini neatsako", "Gemini per 30 s neatsakė. Pabandyk dar kartą."},
    {"overloaded", "Gemini perkrautas",
     "Google serveriai šiuo metu perkrauti. Pabandyk po kelių sekundžių."},
    {"blocked", "Gemini atsisakė atsakyti",
     "Gemini šio teksto neapdorojo (priežastis: {}). Pabandyk kitą režimą arba trumpesnę "
     "ištrauką."},
    {"empty", "Tuščias atsakymas", "Gemini grąžino tuščią atsakymą. Pabandyk dar kartą."},
    {"other", "Nepavyko", "Gemini grąžino klaidą: {}"},
}};

// A value outside the table gets the texts of "other" instead of reading past the end.
const KindText& texts(ErrorKind kind) {
    auto i = static_cast<std::size_t>(kind);
    return kKinds[i < kKinds.size() ? i : static_cast<std::size_t>(ErrorKind::other)];
}

// "error"."message" of a JSON error body, or the whole body when it has none.
std::string error_body_message(const std::string& body) {
    try {
        // With exceptions off, bad JSON gives a discarded value. That is no object, so the body is
        // returned, as it is for a JSON array or a message that is not a string.
        auto doc = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
        if (doc.is_object()) {
            auto error = doc.find("error");
            if (error != doc.end() && error->is_object()) {
                auto message = error->find("message");
                if (message != error->end() && message->is_string())
                    return message->get<std::string>();
            }
        }
    } catch (const std::exception&) {
        // Not JSON we can read: fall back to the body itself.
    }
    return body;
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// Both arguments must be in lower case already, as the words looked for are. m is the error's
// message and b the whole body, needed for "api_key_invalid", which may stand outside the message.
// The first match wins; an unknown text ends as "other" and gets its detail from the caller.
GeminiError classify_400(std::string_view m, std::string_view b) {
    if (contains(m, "thinking level")) return {ErrorKind::thinking, {}};
    if (contains(m, "thinking is not")) return {ErrorKind::thinking, {}};
    if (contains(b, "api_key_invalid")) return {ErrorKind::bad_key, {}};
    if (contains(m, "api key not valid")) return {ErrorKind::bad_key, {}};
    if (contains(m, "no longer available")) return {ErrorKind::model_gone, {}};
    return {ErrorKind::other, {}};
}

}  // namespace

std::string_view error_id(ErrorKind kind) {
    return texts(kind).id;
}

// The index found is the enum value itself, so the table's order matters here as much as in
// texts(). An unknown id gives nullopt, not "other".
std::optional<ErrorKind> parse_error_id(std::string_view id) {
    for (std::size_t i = 0; i < kKinds.size(); ++i)
        if (kKinds[i].id == id) return static_cast<ErrorKind>(i);
    return std::nullopt;
}

std::string_view error_title(ErrorKind kind) {
    return texts(kind).title;
}

// A message without a marker ignores the detail. With a marker and an empty detail, the marker is
// just removed.
std::string error_message(const GeminiError& error) {
    std::string message(texts(error.kind).message);
    // Only the first marker: a detail that itself holds "{}" stays as it is.
    if (auto at = message.find("{}"); at != std::string::npos) message.replace(at, 2, error.detail);
    return message;
}

RunError to_run_error(const GeminiError& error) {
    return {std::string(error_id(error.kind)), std::string(error_title(error.kind)),
            error_message(error)};
}

GeminiError classify_http_error(std::uint16_t status, std::string_view body,
                                std::chrono::system_clock::time_point now) {
    // The client hands in repaired text already; a raw body must not break the
    // JSON reader or the scalar cut below.
    std::string text = is_valid_utf8(body) ? std::string(body) : to_valid_utf8(body);
    std::string message = error_body_message(text);
    // The lower-case copies serve matching only; the detail shown to the user is cut from message,
    // with its capitals kept.
    std::string m = unicode_lower(message);
    std::string b = unicode_lower(text);

    GeminiError error{ErrorKind::other, {}};
    switch (status) {
        case 400:
            error = classify_400(m, b);
            break;
        case 401:
        case 403:
            error.kind = ErrorKind::bad_key;
            break;
        case 402:
            error.kind = ErrorKind::credits;
            break;
        case 404:
            error.kind = ErrorKind::model_gone;
            break;
        case 429:
            // Tells the daily limit from the one per minute: a quota name with "PerDay" anywhere
            // in the body reads "perday" in b. Only the daily kind has a detail, the reset time
            // its message has a marker for.
            if (contains(b, "perday"))
                error = {ErrorKind::quota_daily, quota_reset_time(now)};
            else
                error.kind = ErrorKind::rate_limited;
            break;
        case 500:
        case 502:
        case 503:
        case 504:
            error.kind = ErrorKind::overloaded;
            break;
        default:
            break;  // 405–428, 430–499, 501, 505 and up, below 400
    }
    // Placed after the switch to serve both the default case and a 400 that matched nothing.
    // Status 418 with the message "Teapot" gives the detail "418: Teapot", which error_message
    // puts in place of the marker. The message part is cut to 300 scalars, as it may be a whole
    // body.
    if (error.kind == ErrorKind::other)
        error.detail = std::to_string(status) + ": " + first_scalars(message, 300);
    return error;
}

}  // namespace pelkora
