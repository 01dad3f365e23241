// The pure half of the chat-completions client: events, addresses, the
// request body and the texts of the failures that need no server.

#include <gtest/gtest.h>

#include "openai/client.hpp"
#include "openai/errors.hpp"
#include "openai/parse_chat.hpp"
#include "openai/request.hpp"
#include "openai/think_filter.hpp"

namespace pelkora {
namespace {

// Each event is parsed on its own into a list of items, in the order text first, then the reason
// for ending. The second case of that kind shows it: content "x" with finish_reason "length" gives
// Text and then Truncated. Empty, null or wrongly typed content adds no item and is no error.
TEST(ChatEvents, ItemsOfEachShape) {
    struct Case {
        std::string data;
        std::vector<ChatItem> items;
    };
    // The finish reasons fall into groups: "stop" and "tool_calls" end normally, "length"
    // truncates, "content_filter" blocks, and the ones that mean a broken-off answer become Cut
    // with the reason kept. An "error" that is null is ignored, so the choices beside it still
    // count.
    const std::vector<Case> cases = {
        {R"({"choices":[{"delta":{"content":"Labas"},"finish_reason":null}]})",
         {item::Text{"Labas"}}},
        {R"({"choices":[{"delta":{"role":"assistant","content":""}}]})", {}},
        {R"({"choices":[{"delta":{"content":"x"},"finish_reason":"length"}]})",
         {item::Text{"x"}, item::Truncated{}}},
        {R"({"choices":[{"delta":{},"finish_reason":"stop"}]})", {chat::Finish{}}},
        {R"({"choices":[{"delta":{},"finish_reason":"content_filter"}]})",
         {item::Blocked{"content_filter"}}},
        // Thinking apart is told, never kept.
        {R"({"choices":[{"delta":{"reasoning_content":"hm"}}]})", {chat::Reasoning{}}},
        {R"({"choices":[{"delta":{"reasoning":"hm","content":null}}]})", {chat::Reasoning{}}},
        {R"({"choices":[{"delta":{"reasoning_content":"","content":"a"}}]})", {item::Text{"a"}}},
        // Typed parts: text kept, thinking dropped, unknown parts ignored.
        {R"({"choices":[{"delta":{"content":[{"type":"thinking","thinking":[{"type":"text","text":"hm"}]},{"type":"text","text":"Taip"},{"type":"image_url","image_url":{}},{"text":"x"}]}}]})",
         {chat::Reasoning{}, item::Text{"Taip"}}},
        {R"({"choices":[{"delta":{"content":[]}}]})", {}},
        // Reasons with which the server broke the answer off.
        {R"({"choices":[{"delta":{},"finish_reason":"insufficient_system_resource"}]})",
         {chat::Cut{"insufficient_system_resource"}}},
        {R"({"choices":[{"delta":{"content":""},"finish_reason":"error"}]})", {chat::Cut{"error"}}},
        {R"({"choices":[{"delta":{},"finish_reason":"abort"}]})", {chat::Cut{"abort"}}},
        {R"({"choices":[{"delta":{},"finish_reason":"tool_calls"}]})", {chat::Finish{}}},
        // vLLM's and Mistral's error shape; Gemini's list of one error.
        {R"({"object":"error","message":"too long","type":"BadRequestError","code":400})",
         {chat::Error{"too long"}}},
        {R"([{"error":{"code":400,"message":"listed","status":"INVALID_ARGUMENT"}}])",
         {chat::Error{"listed"}}},
        // Only the first choice is the answer.
        {R"({"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})", {item::Text{"a"}}},
        {R"({"choices":[]})", {}},
        {R"({"choices":[{"delta":{"content":5}}]})", {}},
        {R"({"error":{"message":"model crashed","type":"server_error"}})",
         {chat::Error{"model crashed"}}},
        {R"({"error":"bare text"})", {chat::Error{"bare text"}}},
        {R"({"error":null,"choices":[{"delta":{"content":"ok"}}]})", {item::Text{"ok"}}},
        {"[DONE]", {chat::Done{}}},
        {" [DONE]\r", {chat::Done{}}},
        {"not json", {}},
        {"[1,2]", {}},
    };
    // The raw event is printed on failure, as the rows have no names.
    for (const auto& c : cases) EXPECT_EQ(parse_chat_event(c.data), c.items) << c.data;
}

// parse_chat_event gives an empty list both for a harmless event and for data that is not the
// protocol at all; this check tells the two apart. Valid JSON is not enough: a bare string or a
// list without an error is foreign, while a list holding an error object is not.
TEST(ChatEvents, ForeignDataIsTold) {
    EXPECT_FALSE(is_foreign_event("[DONE]"));
    EXPECT_FALSE(is_foreign_event(R"({"choices":[]})"));
    EXPECT_TRUE(is_foreign_event("<html>"));
    EXPECT_TRUE(is_foreign_event("\"text\""));
    EXPECT_TRUE(is_foreign_event("{\"a\":"));
    EXPECT_TRUE(is_foreign_event("[{\"a\":1}]"));
    EXPECT_FALSE(is_foreign_event("[{\"error\":\"x\"}]"));
}

// The message is found at the top level or inside a nested "error" object. Data that is not JSON
// becomes the message itself, with blanks and the carriage return trimmed.
TEST(ChatEvents, ErrorFieldsGiveTheirMessage) {
    EXPECT_EQ(error_field(R"({"code":500,"message":"boom","type":"server_error"})"),
              chat::Error{"boom"});
    EXPECT_EQ(error_field(R"({"error":{"message":"inner"}})"), chat::Error{"inner"});
    EXPECT_EQ(error_field(" plain words\r"), chat::Error{"plain words"});
}

// Each case's pieces are also fed split at every byte: the tags may arrive
// in any cut.
TEST(ThinkFilter, DropsThinkingAndKeepsAnswersThatMentionTheTags) {
    // One row is one stream with what the user should see of it. The last flag matters for text
    // still held back at the end: a complete answer releases it, a cut one may drop it.
    struct Case {
        std::string name;
        bool unopened;  // the model may think with no opening tag
        std::string stream;
        bool whole;  // the server said the answer was complete
        std::string shown;
    };
    // Without the unopened flag, only a block at the very start, blanks before it allowed, is
    // thinking; the blanks after its closing tag go with it. Tags further in belong to the answer.
    // With the flag, text is held until a closing tag settles the matter, so "gal mąstymas" is
    // shown as nothing when cut. A closing tag on its own line ends the thinking, one quoted
    // inside a sentence does not.
    const std::vector<Case> cases = {
        {"plain answer", false, "Labas rytas.", true, "Labas rytas."},
        {"plain answer, its blank start kept", false, "\n  Labas", true, "\n  Labas"},
        {"block at the start", false, "<think>\nmąstau\n</think>\n\nAtsakymas.", true,
         "Atsakymas."},
        {"blank before the block", false, "\n <think>x</think>Atsakymas", true, "Atsakymas"},
        {"Qwen3's empty block", false, "<think>\n\n</think>\n\nAtsakymas", true, "Atsakymas"},
        {"a tag in the middle is the answer's", false, "Žymė <think> pradeda, o </think> baigia.",
         true, "Žymė <think> pradeda, o </think> baigia."},
        {"a tag in code is the answer's", false, "```\n<think>x</think>\n```", true,
         "```\n<think>x</think>\n```"},
        {"a lone closing tag, model not known to think unopened", false, "mintys</think>Ats", true,
         "mintys</think>Ats"},
        {"R1 style: no opening tag", true, "Gerai, naudotojas...\n</think>\n\nAtsakymas.", true,
         "Atsakymas."},
        {"R1 style with the block opened after all", true, "<think>a</think>\nB", true, "B"},
        {"unopened model that did not think", true, "Tiesiog atsakymas.", true,
         "Tiesiog atsakymas."},
        {"unopened model quoting the tag", true, "Rašyk `</think>` pabaigoje.", true,
         "Rašyk `</think>` pabaigoje."},
        {"unopened model, answer cut before any tag", true, "gal mąstymas", false, ""},
        {"thinking cut off midway", false, "<think>ilgai mąstau", false, ""},
        {"only the tag's first bytes", false, "<thi", true, "<thi"},
        {"answer after the block keeps its own tags", false, "<think>a</think>B <think>C</think>",
         true, "B <think>C</think>"},
        {"uppercase is no tag", false, "<THINK>x</THINK>y", true, "<THINK>x</THINK>y"},
    };
    for (const auto& c : cases) {
        {
            // The filter carries state from push to push, so each pass needs a fresh one.
            ThinkFilter f(c.unopened);
            std::string out = f.push(c.stream);
            // Text held back comes out only here, so push alone does not give the full answer: for
            // "<thi" the bytes could still become a tag until the stream ends.
            out += f.finish(c.whole);
            EXPECT_EQ(out, c.shown) << c.name << " (whole)";
        }
        ThinkFilter f(c.unopened);
        std::string out;
        // Single bytes also cut through letters such as "ą", so a push may return part of a
        // character; only the joined output is compared.
        for (char byte : c.stream) out += f.push(std::string(1, byte));
        out += f.finish(c.whole);
        EXPECT_EQ(out, c.shown) << c.name << " (byte by byte)";
    }
}

// Once the server sends thinking in a field of its own, the ordinary text cannot be thinking. The
// held "Atsa" is handed out at once, and from then on tags pass through as plain text, leaving
// nothing for finish to release.
TEST(ThinkFilter, ThinkingSentApartReleasesWhatWasHeld) {
    ThinkFilter f(true);
    EXPECT_EQ(f.push("Atsa"), "");  // held: it might be thinking unopened
    EXPECT_EQ(f.thinking_apart(), "Atsa");
    EXPECT_EQ(f.push("kymas </think> lieka"), "kymas </think> lieka");
    EXPECT_EQ(f.finish(true), "");
}

// The model's name alone decides, in upper or lower case, with or without a vendor prefix. "r1"
// has to stand as a word, so "starcoder2-r10" does not match. A wrong yes holds back a plain
// answer and loses it if the stream is cut; a wrong no shows the model's thoughts, as in the lone
// closing tag case above.
TEST(ThinkFilter, ModelsThatMayThinkUnopened) {
    for (const char* model :
         {"deepseek-r1:8b", "DeepSeek-R1-Distill-Qwen-7B-Q4_K_M.gguf", "r1-1776",
          "deepseek/deepseek-r1-0528-qwen3-8b", "qwq:32b", "Qwen3-30B-A3B-Thinking-2507",
          "phi4-reasoning:14b", "zai-org/glm-4.7-flash", "minimax/minimax-m2.1"})
        EXPECT_TRUE(may_think_unopened(model)) << model;
    for (const char* model : {"llama3.2", "qwen3:8b", "gpt-4o-mini", "mistral-small-2501",
                              "starcoder2-r10", "gemma-3-27b-it", "model.gguf"})
        EXPECT_FALSE(may_think_unopened(model)) << model;
}

// Runs of white space become one space and the ends are trimmed. Control characters and the
// right-to-left override are removed, while the printable rest of an escape sequence stays. A byte
// that is not UTF-8 turns into U+FFFD.
TEST(ChatErrors, ServerWordsAreOneSafeBoundedLine) {
    EXPECT_EQ(server_words("  out of\r\n memory\t "), "out of memory");
    // The literal is split because a hex escape takes in every hex digit after it: "\x07b" would
    // be read as one escape. The same goes for the "e" of "evil" below.
    EXPECT_EQ(server_words("a\x1b]52;c;ZXZpbA==\x07"
                           "b"),
              "a]52;c;ZXZpbA==b");
    EXPECT_EQ(server_words("\xe2\x80\xae"
                           "evil\xc2\x9b"),
              "evil");
    EXPECT_EQ(server_words("bad \xff byte"), "bad \xef\xbf\xbd byte");
    EXPECT_EQ(server_words(std::string(400, 'x')), std::string(300, 'x') + "…");
    // The limit counts characters, not bytes: four of these letters take eight bytes. The ellipsis
    // is added on top of the limit, so the default gives 300 characters and the mark.
    EXPECT_EQ(server_words("ąčęėįšųūž", 4), "ąčęė…");
}

// The status picks the kind of error, and the body refines it. A 503 means a model still loading
// unless the body gives another reason, such as a busy server. Only words found in a JSON error
// are passed on, so the HTML page of the 502 and the plain text of the 429 are left out.
TEST(ChatErrors, TheServersOwnReasonIsShownForItsRefusals) {
    struct Case {
        std::uint16_t status;
        std::string body;
        // Its parts are the kind, a detail such as the status, and the server's own words; parts
        // left out of a row must come back empty.
        ChatError error;
    };
    const std::vector<Case> cases = {
        {500,
         R"({"error":{"message":"out of memory"}})",
         {ChatErrorKind::server_error, "500", "out of memory"}},
        {502, "<html><body>Bad Gateway</body></html>", {ChatErrorKind::server_error, "502"}},
        {503,
         R"({"error":{"code":503,"message":"Loading model","type":"unavailable_error"}})",
         {ChatErrorKind::loading}},
        {503, "", {ChatErrorKind::loading}},
        {503,
         R"({"error":"server busy, please try again."})",
         {ChatErrorKind::server_error, "503", "server busy, please try again."}},
        {429,
         R"({"error":{"message":"You exceeded your current quota.","code":"insufficient_quota"}})",
         {ChatErrorKind::rate_limited, {}, "You exceeded your current quota."}},
        {429, "Too Many Requests", {ChatErrorKind::rate_limited}},
        {400,
         R"([{"error":{"code":400,"message":"API key not valid."}}])",
         {ChatErrorKind::other, "400: API key not valid."}},
        {400, "[1]", {ChatErrorKind::not_protocol}},
        {400,
         "{\"error\":{\"message\":\"line\\n\\u001b[31mred\"}}",
         {ChatErrorKind::other, "400: line [31mred"}},
    };
    // In the last row JSON decoding first yields a real line feed and escape character. The
    // cleaning then turns the one into a space and drops the other, which leaves "line [31mred".
    for (const auto& c : cases)
        EXPECT_EQ(classify_chat_http_error(c.status, c.body, "m", false), c.error) << c.body;
    // The server's words follow the usual text, in Lithuanian quotation marks.
    EXPECT_EQ(error_message({ChatErrorKind::server_error, "500", "out of memory"}),
              "Serveris grąžino klaidą 500. Pabandyk po kelių sekundžių. Serverio paaiškinimas: "
              "„out of memory“.");
}

// Other servers get their own head limit, long enough for a model to load
// on a CPU; the silence limit between events is Gemini's.
TEST(ChatLimits, TheHeadWaitsForAModelToLoad) {
    EXPECT_EQ(chat_call_limits().head, std::chrono::seconds(180));
    // Compared with a default CallLimits rather than a number, so a change of the shared default
    // does not break this test, but a separate value here would.
    EXPECT_EQ(chat_call_limits().silence, CallLimits{}.silence);
    EXPECT_EQ(chat_call_limits().models, CallLimits{}.models);
    EXPECT_EQ(CallLimits{}.head, std::chrono::seconds(30));  // Gemini's, unchanged
}

// Scheme and host are lower-cased, and an IPv6 host loses its brackets. Port 0 stands for an
// address that names none, so a written ":0" is refused along with an empty port and one above
// 65535. User names, queries, fragments, spaces and line breaks are refused as well.
TEST(ChatAddress, ReadsOrRefuses) {
    struct Case {
        std::string base;
        bool ok;
        // The defaults serve the refused rows, which give only the text and false.
        bool https = false;
        std::string host;
        unsigned port = 0;
    };
    const std::vector<Case> cases = {
        {"http://localhost:11434/v1", true, false, "localhost", 11434},
        {"HTTPS://API.Example.com/v1", true, true, "api.example.com", 0},
        {"http://[::1]:8080/v1", true, false, "::1", 8080},
        {"http://192.168.1.20:1234/v1/", true, false, "192.168.1.20", 1234},
        {"https://openrouter.ai/api/v1", true, true, "openrouter.ai", 0},
        {"localhost:11434/v1", false},
        {"ftp://host/v1", false},
        {"http://", false},
        {"http://user@host/v1", false},
        {"http://host/v1?x=1", false},
        {"http://host/v1#f", false},
        {"http://host/v 1", false},
        {"http://host:0/v1", false},
        {"http://host:70000/v1", false},
        {"http://host:/v1", false},
        {"http://[::1/v1", false},
        {"http://ho\nst/v1", false},
    };
    for (const auto& c : cases) {
        auto a = parse_server_address(c.base);
        // ASSERT ends the test on a mismatch, because the lines below read the parsed address and
        // a refused one has none.
        ASSERT_EQ(a.ok(), c.ok) << c.base;
        if (!c.ok) continue;
        EXPECT_EQ(a->https, c.https) << c.base;
        EXPECT_EQ(a->host, c.host) << c.base;
        EXPECT_EQ(a->port, c.port) << c.base;
    }
}

TEST(ChatAddress, LocalHostsAreThisMachineAndTheLocalNetwork) {
    for (const char* host : {"localhost", "ollama.localhost", "box.local", "127.0.0.1",
                             "127.8.9.10", "10.0.0.5", "172.16.0.1", "172.31.255.255",
                             "192.168.0.10", "169.254.3.4", "::1", "fd12::1", "fe80::1"})
        EXPECT_TRUE(is_local_host(host)) << host;
    // Several of these only resemble local hosts. A numeric start does not make
    // "127.0.0.1.example.com" an address, and "localhost.com" has the right word in the wrong
    // place.
    for (const char* host :
         {"example.com", "8.8.8.8", "172.32.0.1", "172.15.0.1", "192.169.0.1", "localhost.com",
          "127.0.0.1.example.com", "2001:db8::1", "11.0.0.1", "1270.0.0.1",
          // a leading zero is octal to curl: 8.0.0.1 and 172.14.0.1
          "010.0.0.1", "172.016.0.1",
          // a short first group is 0fc1 and 0fe8, neither local
          "fc1::1", "fe8::1"})
        EXPECT_FALSE(is_local_host(host)) << host;

    // An https address may get the key whatever its host; over plain http the host has to be
    // local. The zero-led address fails for that reason, as it is not read as 10.0.0.1.
    EXPECT_TRUE(key_may_travel(*parse_server_address("https://api.example.com/v1")));
    EXPECT_TRUE(key_may_travel(*parse_server_address("http://192.168.1.2:8080/v1")));
    EXPECT_FALSE(key_may_travel(*parse_server_address("http://api.example.com/v1")));
    EXPECT_FALSE(key_may_travel(*parse_server_address("http://010.0.0.1:8080/v1")));
}

TEST(ChatRequest, BodyAndAddresses) {
    GenerateRequest r;
    r.model = "llama3.2";
    r.system_instruction = "Sistema";
    r.user_text = "Tekstas \xff";
    // These three options are set to show that they leave no trace in the body for such servers.
    r.use_search = true;
    r.minimal_thinking = true;
    r.json_output = true;
    // The whole text is compared, so the alphabetical order of the keys counts too. The stray \xff
    // is replaced by U+FFFD, as JSON has to be valid UTF-8.
    EXPECT_EQ(build_chat_body(r),
              "{\"messages\":[{\"content\":\"Sistema\",\"role\":\"system\"},{\"content\":\"Tekstas "
              "\xef\xbf\xbd\","
              "\"role\":\"user\"}],\"model\":\"llama3.2\",\"stream\":true}");
    // A slash at the end of the base address must not be doubled.
    EXPECT_EQ(chat_url("http://localhost:8080/v1/"), "http://localhost:8080/v1/chat/completions");
    EXPECT_EQ(chat_models_url("http://localhost:8080/v1"), "http://localhost:8080/v1/models");
}

TEST(ChatErrors, TextsOfFailuresBeforeAnyAnswer) {
    struct Case {
        ChatError error;
        // Several errors share a kind: a failed connection and one lost midway are both "network",
        // and both time limits are "timeout". Only the title or the message tells them apart.
        std::string kind;
        std::string title;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{ChatErrorKind::not_running, {}},
         "server_down",
         "Serveris neatsako",
         "Vietinis modelių serveris neatsako: ar jis paleistas?"},
        {{ChatErrorKind::network, {}},
         "network",
         "Nėra ryšio",
         "Nepavyko pasiekti serverio. Patikrink adresą nustatymuose ir interneto ryšį."},
        {{ChatErrorKind::cut, {}},
         "network",
         "Ryšys nutrūko",
         "Ryšys su serveriu nutrūko atsakymo viduryje. Pabandyk dar kartą."},
        {{ChatErrorKind::timeout, "60"},
         "timeout",
         "Serveris neatsako",
         "Serveris per 60 s neatsakė. Pabandyk dar kartą."},
        {{ChatErrorKind::slow_start, "180"},
         "timeout",
         "Serveris neatsako",
         "Serveris per 180 s nepradėjo atsakyti. Vietinis modelis gali dar krautis arba skaityti "
         "ilgą tekstą: pabandyk dar kartą arba pažymėk trumpesnę ištrauką."},
        {{ChatErrorKind::server_cut, "error"},
         "other",
         "Serveris nutraukė atsakymą",
         "Serveris nutraukė atsakymą jo nebaigęs (priežastis: error). Pabandyk dar kartą."},
        {{ChatErrorKind::key_unsafe, {}},
         "key_unsafe",
         "Raktas nesiųstas",
         "Raktas nesiunčiamas nešifruotu ryšiu (http://) už šio kompiuterio ir vietinio tinklo "
         "ribų. Nustatymuose "
         "naudok https:// adresą."},
        {{ChatErrorKind::bad_address, {}},
         "bad_address",
         "Netinkamas adresas",
         "Serverio adresas netinka. Nustatymuose įrašyk visą adresą, pvz., "
         "http://localhost:11434/v1."},
        {{ChatErrorKind::empty, {}},
         "empty",
         "Tuščias atsakymas",
         "Serveris grąžino tuščią atsakymą. Pabandyk dar kartą."},
        // A detail holding the marker stays as it came.
        {{ChatErrorKind::model_not_pulled, "a{}b"},
         "model_gone",
         "Modelio nėra",
         "Serveryje nėra modelio „a{}b“. Parsisiųsk jį komanda „ollama pull a{}b“ arba "
         "nustatymuose pasirink kitą "
         "modelį."},
    };
    for (const auto& c : cases) {
        // The detail is put in wherever the template has its marker, twice for model_not_pulled.
        // Text already put in is not searched again, so "a{}b" appears whole in both places.
        EXPECT_EQ(to_run_error(c.error), (RunError{c.kind, c.title, c.message})) << c.message;
    }
}

}  // namespace
}  // namespace pelkora
