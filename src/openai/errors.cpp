#include "openai/errors.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "util/text.hpp"

namespace pelkora {

namespace {

struct KindText {
    std::string_view id;
    std::string_view title;
    std::string_view message;  // each "{}" is the detail
};

// In ChatErrorKind order.
constexpr std::array<KindText, 21> kKinds = {{
    {"server_down", "Serveris neatsako", "Vietinis modelių serveris neatsako: ar jis paleistas?"},
    {"network", "Nėra ryšio",
     "Nepavyko pasiekti serverio. Patikrink adresą nustatymuose ir interneto ryšį."},
    {"network", "Ryšys nutrūko",
     "Ryšys su serveriu nutrūko atsakymo viduryje. Pabandyk dar kartą."},
    {"timeout", "Serveris neatsako", "Serveris per {} s neatsakė. Pabandyk dar kartą."},
    {"bad_address", "Netinkamas adresas",
     "Serverio adresas netinka. Nustatymuose įrašyk visą adresą, pvz., http://localhost:11434/v1."},
    {"key_unsafe", "Raktas nesiųstas",
     "Raktas nesiunčiamas nešifruotu ryšiu (http://) už šio kompiuterio ir vietinio tinklo ribų. "
     "Nustatymuose naudok https:// adresą."},
    {"bad_key", "Raktas netinka",
     "Serveris nepriima rakto. Patikrink, ar nukopijavai visą raktą, ir įrašyk jį nustatymuose."},
    {"model_gone", "Modelio nėra",
     "Serveryje nėra modelio „{}“. Nustatymuose pasirink kitą modelį."},
    {"model_gone", "Modelio nėra",
     "Serveryje nėra modelio „{}“. Parsisiųsk jį komanda „ollama pull {}“ arba nustatymuose "
     "pasirink "
     "kitą modelį."},
    {"model_gone", "Nepasirinktas modelis",
     "Nustatymuose pasirink, kurį serverio modelį naudoti (skirtukas „Bendri“)."},
    {"rate_limited", "Per daug užklausų",
     "Serveris gavo per daug užklausų arba baigėsi limitas. Pabandyk po minutės."},
    {"loading", "Modelis kraunamas", "Serveris dar įkelia modelį. Pabandyk po kelių sekundžių."},
    {"overloaded", "Serverio klaida", "Serveris grąžino klaidą {}. Pabandyk po kelių sekundžių."},
    {"not_protocol", "Nesuprantamas atsakymas",
     "Serveris atsakė ne OpenAI suderinamu formatu. Patikrink adresą nustatymuose: dažniausiai jis "
     "baigiasi /v1."},
    {"other", "Serveris nutraukė atsakymą", "Serveris grąžino klaidą: {}"},
    {"blocked", "Serveris atsisakė atsakyti",
     "Serveris šio teksto neapdorojo. Pabandyk kitą režimą arba trumpesnę ištrauką."},
    {"empty", "Tuščias atsakymas", "Serveris grąžino tuščią atsakymą. Pabandyk dar kartą."},
    {"timeout", "Serveris neatsako",
     "Serveris per {} s nepradėjo atsakyti. Vietinis modelis gali dar krautis arba skaityti ilgą "
     "tekstą: pabandyk dar kartą arba pažymėk trumpesnę ištrauką."},
    {"other", "Serveris nutraukė atsakymą",
     "Serveris nutraukė atsakymą jo nebaigęs (priežastis: {}). Pabandyk dar kartą."},
    {"no_vision", "Modelis nemato paveikslėlių",
     "Modelis „{}“ nepriima paveikslėlių: pasirink modelį, kuris moka skaityti vaizdus."},
    {"other", "Nepavyko", "Serveris grąžino klaidą: {}"},
}};

const KindText& texts(ChatErrorKind kind) {
    auto i = static_cast<std::size_t>(kind);
    return kKinds[i < kKinds.size() ? i : static_cast<std::size_t>(ChatErrorKind::other)];
}

// "error"."message", "error" as text, or "message" of a JSON body, also when
// the body is a list of one such object (Gemini's compatible endpoint); the
// body itself otherwise. found says whether the body had such a member.
std::string body_message(const std::string& body, bool& found) {
    found = false;
    auto doc = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (doc.is_array() && !doc.empty() && doc.front().is_object())
        doc = nlohmann::json(doc.front());
    if (doc.is_object()) {
        if (auto error = doc.find("error"); error != doc.end()) {
            if (error->is_string()) {
                found = true;
                return error->get<std::string>();
            }
            if (error->is_object()) {
                auto message = error->find("message");
                if (message != error->end() && message->is_string()) {
                    found = true;
                    return message->get<std::string>();
                }
            }
        }
        if (auto message = doc.find("message"); message != doc.end() && message->is_string()) {
            found = true;
            return message->get<std::string>();
        }
    }
    return body;
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

std::string server_words(std::string_view text, std::size_t limit) {
    const std::string valid = to_valid_utf8(text);
    std::string out;
    std::size_t count = 0;
    bool space = true;  // drops leading blanks and runs of them
    for (std::size_t i = 0; i < valid.size();) {
        const auto lead = static_cast<unsigned char>(valid[i]);
        const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? lead : lead & (0x3F >> (n - 1));
        for (std::size_t k = 1; k < n; ++k)
            c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
        const bool blank =
            c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
        if (blank || is_control_or_direction(c)) {
            if (blank && !space) {
                out += ' ';
                space = true;
                ++count;
            }
        } else {
            if (count >= limit) {
                out += "…";
                return out;
            }
            out.append(valid, i, n);
            space = false;
            ++count;
        }
        i += n;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string error_message(const ChatError& error) {
    std::string message(texts(error.kind).message);
    // Every marker, but never inside the detail already placed.
    for (std::size_t at = message.find("{}"); at != std::string::npos;
         at = message.find("{}", at)) {
        message.replace(at, 2, error.detail);
        at += error.detail.size();
    }
    if (!error.reason.empty()) message += " Serverio paaiškinimas: „" + error.reason + "“.";
    return message;
}

RunError to_run_error(const ChatError& error) {
    const KindText& t = texts(error.kind);
    return {std::string(t.id), std::string(t.title), error_message(error)};
}

bool refuses_images(std::string_view server_text) {
    const std::string m = unicode_lower(to_valid_utf8(server_text));
    // llama.cpp: "image input is not supported - hint: … provide the mmproj";
    // Ollama: "this model does not support image input"; vLLM: "At most 0
    // image(s) may be provided in one prompt" and "… is not a multimodal
    // model"; LM Studio: "Model does not support images"; OpenAI: "image_url
    // is only supported by certain models"; an Ollama from before pictures
    // in this protocol: "cannot unmarshal array into Go struct field
    // Message.messages.content of type string".
    for (std::string_view words :
         {"image input is not supported", "does not support image", "at most 0 image",
          "not a multimodal model", "images are not supported", "image_url is only supported",
          "cannot unmarshal array into go struct field message.messages.content"})
        if (contains(m, words)) return true;
    return false;
}

ChatError classify_chat_http_error(std::uint16_t status, std::string_view body,
                                   std::string_view model, bool ollama) {
    const std::string text = to_valid_utf8(body);
    bool found = false;
    const std::string message = body_message(text, found);
    const std::string m = unicode_lower(message);
    const std::string shown_model = first_scalars(to_valid_utf8(model), 200);
    // Only a message the server gave as such: an HTML error page is no reason.
    const std::string reason = found ? server_words(message) : std::string();

    switch (status) {
        case 401:
        case 403:
            return {ChatErrorKind::bad_key, {}};
        case 404:
            // A 404 that is not the server's JSON is a wrong address, not a
            // missing model.
            if (!found) return {ChatErrorKind::not_protocol, {}};
            if (ollama || contains(m, "ollama pull") || contains(m, "try pulling"))
                return {ChatErrorKind::model_not_pulled, shown_model};
            return {ChatErrorKind::model_missing, shown_model};
        case 429:
            // A spent quota or a bill to pay is the server's to explain.
            return {ChatErrorKind::rate_limited, {}, reason};
        case 503:
            // llama.cpp's "Loading model"; Ollama's "server busy" is not one.
            if (!found || contains(m, "loading")) return {ChatErrorKind::loading, {}};
            break;
        default:
            break;
    }
    if (status >= 500 && status <= 599)
        return {ChatErrorKind::server_error, std::to_string(status), reason};
    if (!found) return {ChatErrorKind::not_protocol, {}};
    return {ChatErrorKind::other, std::to_string(status) + ": " + server_words(message)};
}

}  // namespace pelkora
