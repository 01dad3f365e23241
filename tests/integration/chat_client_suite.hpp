/*
 * Checks what the chat client puts on the wire and what it makes of the replies: the text it
 * shows, the outcome flags, and the kind and wording of its errors. A test queues scripted
 * responses on the local server, runs the client through the fixture's call(), then compares the
 * gathered text, the result and the requests the server recorded. Responses are used up in the
 * order they were queued, so each request needs its own. The gathered text and the count of
 * finished answers carry over from call to call within a test, so a test that calls again clears
 * them where it checks them afresh.
 */
#pragma once
// The chat-completions client over a real transport against the local
// stand-in, with short injected limits. Included once per transport by a
// *_test.cpp that first names it `TransportUnderTest`.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "fakes/chat_stand_in.hpp"
#include "fakes/chat_wire_samples.hpp"
#include "openai/client.hpp"

namespace pelkora {
namespace {

using namespace std::chrono_literals;
using test::body_response;
using test::chat_base;
using test::chat_error_json;
using test::chat_response;
using test::delta_json;
using test::GeminiStandIn;
using test::models_response;
using test::Piece;
using test::reasoning_json;
using test::ScriptedResponse;
using Steady = std::chrono::steady_clock;

// The key call() sends by default. Tests spell out the whole Authorization value, so the two must
// change together.
constexpr std::string_view key = "sk-test-123";

// The user text holds quotes, a line break and multi-byte letters, so JSON escaping is exercised
// wherever the body is compared. minimal_thinking is set, yet the exact body expected in the first
// test has no field for it.
GenerateRequest chat_request(bool search = false) {
    GenerateRequest r;
    r.model = "llama3.2";
    r.system_instruction = "Tu esi pagalbininkas.";
    r.user_text = "Sveikas, \"pasauli\"\nantra eilutė";
    r.use_search = search;
    r.minimal_thinking = true;
    return r;
}

class ChatClientTest : public ::testing::Test {
protected:
    using Outcome = Result<CallOutcome, ChatError>;

    // Runs one request and adds its text events to shown. A null cancel stands for the fixture's
    // signal that is never fired. The callback locks because a test may read text() from another
    // thread while the stream is still running, as the cancel test does.
    Outcome call(ChatClient& with, std::string_view k = key, const CancelSignal* cancel = nullptr,
                 const GenerateRequest& request = chat_request()) {
        return with.stream_generate(k, request, cancel ? *cancel : never,
                                    [&](const StreamEvent& e) {
                                        std::lock_guard lock(mutex);
                                        if (auto* t = std::get_if<event::Text>(&e))
                                            shown += t->text;
                                        if (std::holds_alternative<event::Done>(e)) ++dones;
                                    });
    }
    Outcome call() { return call(client); }
    std::string text() {
        std::lock_guard lock(mutex);
        return shown;
    }

    // The order matters: the clients are built from the transport and from the server's address,
    // and members are destroyed in reverse, so both clients are gone before the transport, and the
    // transport before the server.
    GeminiStandIn server;
    TransportUnderTest transport;
    ChatClient client{transport, chat_base(server), CallLimits{10s, 10s, 10s}};
    // Every limit is 400 ms, far below the 3 s delays scripted for it, so the client gives up long
    // before the server goes on. The 10 s limits of the other client leave room for a slow
    // machine.
    ChatClient hasty{transport, chat_base(server), CallLimits{400ms, 400ms, 400ms}};
    CancelSignal never;
    std::mutex mutex;
    std::string shown;
    int dones = 0;
};

TEST_F(ChatClientTest, SendsTheChatRequestAndStreamsTheAnswer) {
    // The last event carries the finish reason with an empty text: it must end the answer without
    // adding to it, and give one Done event.
    server.push(chat_response({delta_json("Lab"), delta_json("as!"), delta_json("", "stop")}));
    auto result = call();
    ASSERT_TRUE(result.ok()) << to_run_error(result.error()).message;
    EXPECT_EQ(*result, CallOutcome{});
    EXPECT_EQ(text(), "Labas!");
    EXPECT_EQ(dones, 1);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/v1/chat/completions");
    EXPECT_EQ(r.header("authorization"), "Bearer sk-test-123");
    EXPECT_EQ(r.header("content-type"), "application/json");
    // Compared as parsed JSON, so spacing and the order of keys don't matter, but an extra or a
    // missing field fails the test.
    const auto body = nlohmann::json::parse(r.body);
    EXPECT_EQ(body, nlohmann::json::parse(R"({"model":"llama3.2","stream":true,"messages":[
        {"role":"system","content":"Tu esi pagalbininkas."},
        {"role":"user","content":"Sveikas, \"pasauli\"\nantra eilutė"}]})"));
}

TEST_F(ChatClientTest, WithoutAKeyNoAuthorizationIsSent) {
    server.push(chat_response({delta_json("Taip", "stop")}));
    // An empty key must leave the header out altogether; a "Bearer" with nothing after it would
    // fail this test too.
    ASSERT_TRUE(call(client, "").ok());
    EXPECT_FALSE(server.requests().at(0).header("authorization").has_value());
}

TEST_F(ChatClientTest, SplitsAtEveryByteGiveTheSameAnswer) {
    // LF and CRLF framing, a comment line, reasoning and multi-byte text.
    const std::string stream =
        ": keep-alive\n\n" + ("data: " + reasoning_json("reasoning_content", "galvoju")) + "\n\n" +
        "data: " + delta_json("Ąžuolas ") + "\r\n\r\n" + "data: " + delta_json("žaliuoja", "stop") +
        "\n\n" + "data: [DONE]\n\n";
    // One piece per byte puts a break inside each line ending and each multi-byte letter: "Ą" is
    // two bytes in UTF-8 and arrives in two pieces. The client has to hold partial input until an
    // event is complete.
    ScriptedResponse bytewise;
    bytewise.headers = {{"Content-Type", "text/event-stream"}};
    for (char c : stream) bytewise.body.push_back({std::string(1, c)});
    bytewise.framing = test::Framing::chunked;
    server.push(bytewise);
    auto result = call();
    ASSERT_TRUE(result.ok()) << to_run_error(result.error()).message;
    EXPECT_EQ(text(), "Ąžuolas žaliuoja");
    EXPECT_FALSE(result->truncated);
}

TEST_F(ChatClientTest, ReasoningIsNeverShown) {
    // Reasoning arrives under two field names, depending on the server; both must be dropped, and
    // the plain delta after them still shown.
    server.push(
        chat_response({reasoning_json("reasoning_content", "slapta"),
                       reasoning_json("reasoning", "mintis"), delta_json("Atsakymas", "stop")}));
    ASSERT_TRUE(call().ok());
    EXPECT_EQ(text(), "Atsakymas");
}

TEST_F(ChatClientTest, LengthFinishIsACutOffAnswer) {
    server.push(chat_response({delta_json("Pradžia"), delta_json(" be pabaigos", "length")}));
    auto result = call();
    ASSERT_TRUE(result.ok());
    // Running out of length is a success with a flag, not an error: the text that came stays and
    // the caller learns that it is incomplete.
    EXPECT_TRUE(result->truncated);
    EXPECT_EQ(text(), "Pradžia be pabaigos");
}

TEST_F(ChatClientTest, ErrorObjectInTheStreamEndsTheRunWithItsMessage) {
    // The error comes inside a stream that began well, so the HTTP status can't reveal it. The
    // call fails with the server's message, while the text shown before it stays.
    server.push(chat_response({delta_json("Dalis"), chat_error_json("context window exceeded")}));
    auto result = call();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(error_message(result.error()), "Serveris grąžino klaidą: context window exceeded");
    EXPECT_EQ(text(), "Dalis");
}

TEST_F(ChatClientTest, ErrorResponsesGiveTheirTexts) {
    struct Case {
        std::uint16_t status;
        std::string body;
        std::string kind;
        std::string message;
    };
    // The status alone doesn't decide. A 404 with a JSON error means a missing model, and one
    // whose message speaks of pulling also gets the pull command; a 404 page of HTML means a wrong
    // address. A 400 splits the same way: JSON gives the server's own words after "400: ", plain
    // words give not_protocol. A 502 with plain words stays overloaded, only without an
    // explanation.
    const std::vector<Case> cases = {
        {401, chat_error_json("Incorrect API key provided"), "bad_key",
         "Serveris nepriima rakto. Patikrink, ar nukopijavai visą raktą, ir įrašyk jį "
         "nustatymuose."},
        {403, R"({"error":"forbidden"})", "bad_key",
         "Serveris nepriima rakto. Patikrink, ar nukopijavai visą raktą, ir įrašyk jį "
         "nustatymuose."},
        {404, chat_error_json("The model `llama3.2` does not exist"), "model_gone",
         "Serveryje nėra modelio „llama3.2“. Nustatymuose pasirink kitą modelį."},
        {404,
         R"({"error":{"message":"model \"llama3.2\" not found, try pulling it first","type":"api_error"}})",
         "model_gone",
         "Serveryje nėra modelio „llama3.2“. Parsisiųsk jį komanda „ollama pull llama3.2“ arba "
         "nustatymuose "
         "pasirink kitą modelį."},
        {404, "<html>Not Found</html>", "not_protocol",
         "Serveris atsakė ne OpenAI suderinamu formatu. Patikrink adresą nustatymuose: dažniausiai "
         "jis "
         "baigiasi /v1."},
        {429, chat_error_json("Rate limit reached", "requests"), "rate_limited",
         "Serveris gavo per daug užklausų arba baigėsi limitas. Pabandyk po minutės. Serverio "
         "paaiškinimas: „Rate limit reached“."},
        {503, R"({"error":{"code":503,"message":"Loading model","type":"unavailable_error"}})",
         "loading", "Serveris dar įkelia modelį. Pabandyk po kelių sekundžių."},
        {500, chat_error_json("boom"), "overloaded",
         "Serveris grąžino klaidą 500. Pabandyk po kelių sekundžių. Serverio paaiškinimas: "
         "„boom“."},
        {502, "Bad Gateway", "overloaded",
         "Serveris grąžino klaidą 502. Pabandyk po kelių sekundžių."},
        {400, chat_error_json("messages: field required"), "other",
         "Serveris grąžino klaidą: 400: messages: field required"},
        {400, "plain words", "not_protocol",
         "Serveris atsakė ne OpenAI suderinamu formatu. Patikrink adresą nustatymuose: dažniausiai "
         "jis "
         "baigiasi /v1."},
    };
    for (const auto& c : cases) {
        server.push(body_response(c.status, c.body));
        auto result = call();
        ASSERT_FALSE(result.ok()) << c.status << " " << c.body;
        // The checks go through to_run_error because kind and message together are what the rest
        // of the program gets from a failed call.
        const RunError shown = to_run_error(result.error());
        EXPECT_EQ(shown.kind, c.kind) << c.status << " " << c.body;
        EXPECT_EQ(shown.message, c.message) << c.status << " " << c.body;
    }
}

GenerateRequest picture_chat_request() {
    GenerateRequest r = chat_request();
    // The image holds raw bytes, and the client does the encoding: "foo" becomes Zm9v and "bar"
    // YmFy, so these six bytes give the eight characters expected below, without padding.
    r.image = std::make_shared<const EncodedImage>(EncodedImage{"image/png", "foobar", 2, 1});
    return r;
}

TEST_F(ChatClientTest, APictureGoesAsADataAddressBesideTheText) {
    server.push(chat_response({delta_json("Matau", "stop")}));
    ASSERT_TRUE(call(client, key, nullptr, picture_chat_request()).ok());
    const auto body = nlohmann::json::parse(server.requests().at(0).body);
    // Index 1 is the user message, after the system one. With a picture its content is a list of
    // two parts, text first, where a text-only request sends a plain string.
    EXPECT_EQ(body["messages"][1]["content"], nlohmann::json::parse(R"([
        {"type":"text","text":"Sveikas, \"pasauli\"\nantra eilutė"},
        {"type":"image_url","image_url":{"url":"data:image/png;base64,Zm9vYmFy"}}])"));
}

TEST_F(ChatClientTest, AModelThatTakesNoPictureIsNamedNeverRunOnTextAlone) {
    // Each reply as its server sends it for a picture to a text-only model.
    struct Case {
        const char* server;
        std::uint16_t status;
        std::string body;
    };
    const std::vector<Case> cases = {
        // llama.cpp tools/server: a model loaded without its projector (--mmproj);
        // the words as its users quote them, the shape of its error replies.
        {"llama.cpp", 500,
         R"({"error":{"code":500,"message":"image input is not supported - hint: if this is unexpected, you may need to provide the mmproj","type":"server_error"}})"},
        // Ollama's OpenAI-compatible endpoint (ollama/ollama issue 17301).
        {"Ollama", 400,
         R"({"error":{"message":"this model does not support image input","type":"invalid_request_error","param":null,"code":null}})"},
        // vLLM: its multimodal input limit on a text-only model.
        {"vLLM", 400,
         R"({"object":"error","message":"At most 0 image(s) may be provided in one prompt.","type":"BadRequestError","param":null,"code":400})"},
    };
    // By status alone these would be other errors: a 500 is overloaded and a 400 with a JSON error
    // is other, as the table of error responses shows. The server's words together with a picture
    // in the request make them no_vision.
    for (const Case& c : cases) {
        server.push(body_response(c.status, c.body));
        auto result = call(client, key, nullptr, picture_chat_request());
        ASSERT_FALSE(result.ok()) << c.server;
        const RunError shown = to_run_error(result.error());
        EXPECT_EQ(shown.kind, "no_vision") << c.server;
        EXPECT_EQ(shown.message,
                  "Modelis „llama3.2“ nepriima paveikslėlių: pasirink modelį, kuris moka "
                  "skaityti vaizdus.")
            << c.server;
    }
    // The same words on a text run are the server's own failure, not ours to reword.
    server.push(body_response(cases[0].status, cases[0].body));
    auto text_only = call();
    ASSERT_FALSE(text_only.ok());
    EXPECT_EQ(to_run_error(text_only.error()).kind, "overloaded");
}

TEST_F(ChatClientTest, AnOllamaAddressSaysHowToPullTheModel) {
    // The port is Ollama's only in the address the client was given; the
    // stand-in cannot listen there, so the text is checked on the classifier.
    const ChatError error =
        classify_chat_http_error(404, chat_error_json("not found"), "qwen3", true);
    // The body says only "not found", with no word of pulling, so the pull command comes from the
    // last argument, which tells the classifier that the address is Ollama's.
    EXPECT_EQ(error_message(error),
              "Serveryje nėra modelio „qwen3“. Parsisiųsk jį komanda „ollama pull qwen3“ "
              "arba nustatymuose pasirink kitą modelį.");
}

// A server that listed no model leaves the settings with none: asking it
// would come back as a missing model named "", so nothing is sent.
TEST_F(ChatClientTest, WithoutAModelNothingIsSentAndTheSettingsAreNamed) {
    GenerateRequest request = chat_request();
    // A single blank, not an empty string: a name made of spaces must count as no model too. The
    // empty request list at the end proves that the refusal comes before anything is sent.
    request.model = " ";
    const auto result = client.stream_generate(key, request, never, [](const StreamEvent&) {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, ChatErrorKind::no_model);
    EXPECT_EQ(error_message(result.error()),
              "Nustatymuose pasirink, kurį serverio modelį naudoti (skirtukas „Bendri“).");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ChatClientTest, A200ThatIsNotAnEventStreamIsNotTheProtocol) {
    // The second body is framed like an event but its data is not JSON, so a look at the framing
    // alone would not be enough to reject it.
    for (std::string body :
         {std::string("<!doctype html><p>Sveiki</p>"), std::string("data: not json\n\n")}) {
        server.push(body_response(200, body));
        auto result = call();
        ASSERT_FALSE(result.ok()) << body;
        EXPECT_EQ(result.error().kind, ChatErrorKind::not_protocol) << body;
    }
}

TEST_F(ChatClientTest, NothingListeningOnALocalAddressAsksWhetherItRuns) {
    std::string base;
    {
        // The server lives just long enough to be given a port. Once it is destroyed nothing
        // listens there, so the connection is refused at once and the 2 s limits don't come into
        // play.
        GeminiStandIn gone;
        base = chat_base(gone);
    }
    ChatClient nowhere(transport, base, CallLimits{2s, 2s, 2s});
    auto result = call(nowhere);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(error_message(result.error()),
              "Vietinis modelių serveris neatsako: ar jis paleistas?");
    auto models = nowhere.list_models("");
    ASSERT_FALSE(models.ok());
    EXPECT_EQ(models.error().kind, ChatErrorKind::not_running);
}

TEST_F(ChatClientTest, SilenceAndALateHeadAreTimeouts) {
    ScriptedResponse stalled = chat_response({delta_json("Pusė")}, false);
    // The pause comes after the first text, so this is silence within an answer: the kind is
    // timeout and the text already shown stays.
    stalled.stall = 3s;
    server.push(stalled);
    auto result = call(hasty);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, ChatErrorKind::timeout);
    // The limit of 400 ms is told to the user as 1 s: a limit under a second must not read as 0 s.
    EXPECT_EQ(error_message(result.error()), "Serveris per 1 s neatsakė. Pabandyk dar kartą.");
    EXPECT_EQ(text(), "Pusė");

    // A head that never comes is a model still loading or reading, told
    // in its own words, and asked once: a second try would load it again.
    ScriptedResponse late = chat_response({delta_json("vėlai", "stop")});
    late.head_delay = 3s;
    server.push(late);
    result = call(hasty);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, ChatErrorKind::slow_start);
    EXPECT_EQ(error_message(result.error()),
              "Serveris per 1 s nepradėjo atsakyti. Vietinis modelis gali dar krautis arba "
              "skaityti ilgą tekstą: pabandyk dar kartą arba pažymėk trumpesnę ištrauką.");

    // A second attempt would have taken the next answer from the stand-in
    // (which serves one connection at a time, in order).
    server.push(chat_response({delta_json("Kitas", "stop")}));
    {
        std::lock_guard lock(mutex);
        // Without this the first call's text would still be in front, and the check below would
        // see "PusėKitas".
        shown.clear();
    }
    // Uses the patient client on purpose: the server may still be sitting out the 3 s delay of the
    // abandoned response, and 400 ms would run out before it takes the next connection.
    result = call(client);
    ASSERT_TRUE(result.ok()) << to_run_error(result.error()).message;
    EXPECT_EQ(text(), "Kitas");
    EXPECT_EQ(server.requests().size(), 3u);  // stalled, late, and this one
}

// A head that comes after the silence limit is no failure: the head has its
// own limit, and the silence limit then counts between events.
TEST_F(ChatClientTest, AHeadSlowerThanTheSilenceLimitIsWaitedFor) {
    // Only the silence limit is short. The head comes after 1500 ms, past that limit but well
    // within the other two, so the call fails if the silence limit is applied to the wait for the
    // head.
    ChatClient loading(transport, chat_base(server), CallLimits{10s, 400ms, 10s});
    ScriptedResponse late = chat_response({delta_json("Įkeltas", "stop")});
    late.head_delay = 1500ms;
    server.push(late);
    auto result = call(loading);
    ASSERT_TRUE(result.ok()) << to_run_error(result.error()).message;
    EXPECT_EQ(text(), "Įkeltas");
}

// What real servers send (each sample names its source) gives the user what
// the sample says: the answer without the model's thinking, or the server's
// own reason for a failure.
TEST_F(ChatClientTest, RealServersWireSamplesGiveWhatTheUserShouldGet) {
    for (const test::WireSample& sample : test::chat_wire_samples()) {
        SCOPED_TRACE(sample.name + " [" + sample.source + "]");
        {
            std::lock_guard lock(mutex);
            shown.clear();
            dones = 0;
        }
        server.push(sample.response);
        GenerateRequest request = chat_request();
        // The model name is part of the sample because the client treats text by it: some models
        // have their text held back until it is known not to be thinking.
        request.model = sample.model;
        auto result = call(client, key, nullptr, request);
        // Checked before the branch, for failures too: a sample that ends in an error may have
        // shown some text first.
        EXPECT_EQ(text(), sample.shown);
        if (sample.error.empty()) {
            ASSERT_TRUE(result.ok()) << to_run_error(result.error()).message;
            EXPECT_EQ(result->truncated, sample.truncated);
            EXPECT_FALSE(result->interrupted);
            EXPECT_EQ(dones, 1);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(error_message(result.error()), sample.error);
        }
    }
}

// A model that may think unopened is held back until its closing tag or the
// end; [DONE] alone says the answer is whole, and a cut one keeps nothing
// that might be thinking.
TEST_F(ChatClientTest, HeldTextIsTheAnswerOnlyWhenTheServerSaysItIsWhole) {
    GenerateRequest request = chat_request();
    request.model = "deepseek-r1:8b";
    // No finish reason is sent here, so the end marker is the only sign that the held text is a
    // whole answer and may be shown.
    server.push(chat_response({delta_json("Tiesiog "), delta_json("atsakymas.")}));
    auto result = call(client, key, nullptr, request);
    ASSERT_TRUE(result.ok()) << to_run_error(result.error()).message;
    EXPECT_EQ(text(), "Tiesiog atsakymas.");

    {
        std::lock_guard lock(mutex);
        shown.clear();
    }
    // The same model, now stopped by length and with no closing tag seen: the held text could all
    // be thinking, so the call succeeds as truncated with nothing shown.
    server.push(chat_response({delta_json("Galvoju, galvoju"), delta_json("", "length")}));
    result = call(client, key, nullptr, request);
    ASSERT_TRUE(result.ok()) << to_run_error(result.error()).message;
    EXPECT_TRUE(result->truncated);
    EXPECT_EQ(text(), "");
}

TEST_F(ChatClientTest, RealModelListsAndWhichServersTheProbeOffers) {
    for (const test::ModelListSample& sample : test::model_list_samples()) {
        SCOPED_TRACE(sample.name + " [" + sample.source + "]");
        server.push(sample.response);
        auto models = client.list_models("");
        if (sample.error.empty()) {
            ASSERT_TRUE(models.ok()) << to_run_error(models.error()).message;
            EXPECT_EQ(*models, sample.models);
        } else {
            ASSERT_FALSE(models.ok());
            EXPECT_EQ(error_message(models.error()), sample.error);
        }
        // Queued a second time because speaks_protocol makes a request of its own and the first
        // copy was used up by list_models.
        server.push(sample.response);
        EXPECT_EQ(client.speaks_protocol(), sample.offered);
    }
}

TEST_F(ChatClientTest, ACutConnectionIsReportedOrShownAsCutOff) {
    // Cut inside a sized body: the transport sees the break.
    ScriptedResponse broken =
        chat_response({delta_json("Pra"), delta_json("džia"), delta_json("x", "stop")});
    // The connection closes after two of the three events, with the body shorter than its
    // announced length. This is an error, but "Pra" and "džia" were already shown and stay.
    broken.close_after_pieces = 2;
    server.push(broken);
    auto result = call();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, ChatErrorKind::cut);
    EXPECT_EQ(text(), "Pradžia");

    // A body that ends with its connection: without [DONE] or a finish
    // reason, what came is an interrupted answer, not one too long.
    shown.clear();
    ScriptedResponse open_ended = chat_response({delta_json("Tik pradžia")}, false);
    // Here the closing connection is itself the proper end of the body, so the transport has
    // nothing to report and the client must judge by the missing finish reason.
    open_ended.framing = test::Framing::until_close;
    server.push(open_ended);
    result = call();
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result->interrupted);
    EXPECT_FALSE(result->truncated);
    EXPECT_EQ(text(), "Tik pradžia");
}

TEST_F(ChatClientTest, CancelMidStreamEndsTheCallAtOnce) {
    ScriptedResponse slow = chat_response({delta_json("Pirmas")}, false);
    slow.stall = 10s;
    server.push(slow);
    // Declared before the future: the destructor of a std::async future waits for its task, so the
    // signal outlives the thread that fires it even when an assertion leaves the test early.
    CancelSignal cancel;
    auto canceller = std::async(std::launch::async, [&] {
        // Waits for the first text, so that the cancel lands in the middle of the stream; after
        // 500 rounds of 10 ms, about 5 s, it fires anyway and the test can't hang here.
        for (int i = 0; i < 500 && text().empty(); ++i) std::this_thread::sleep_for(10ms);
        const auto fired = Steady::now();
        cancel.fire();
        return fired;
    });
    auto result = call(client, key, &cancel);
    // Taken before canceller.get(), which may itself wait. The scripted pause is 10 s, so
    // returning within 2 s of the firing shows that the cancel ended the call.
    const auto returned = Steady::now();
    // A cancelled call is not an error: it returns an ordinary outcome, but no Done event is sent.
    ASSERT_TRUE(result.ok());
    EXPECT_FALSE(result->truncated);
    EXPECT_EQ(dones, 0);
    EXPECT_LT(returned - canceller.get(), 2s);  // generous: the budget is measured in bench/
}

TEST_F(ChatClientTest, AKeyNeverTravelsUnencryptedBeyondTheLocalNetwork) {
    // Plain http to a host outside the local network, with a key: both calls must refuse. The
    // fixture's own server is plain http as well, but on a loopback address, where the key is
    // sent.
    ChatClient remote(transport, "http://models.example.com/v1", CallLimits{2s, 2s, 2s});
    auto result = call(remote);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, ChatErrorKind::key_unsafe);
    auto models = remote.list_models(key);
    ASSERT_FALSE(models.ok());
    EXPECT_EQ(models.error().kind, ChatErrorKind::key_unsafe);

    // An address without a scheme is refused as bad_address, even for a local host; the client
    // does not fill in http by itself.
    ChatClient unusable(transport, "localhost:11434/v1", CallLimits{2s, 2s, 2s});
    result = call(unusable);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, ChatErrorKind::bad_address);
}

TEST_F(ChatClientTest, ModelListIsSortedAndTheKeyGoesAlong) {
    // Out of order and with one name twice: three entries come in, and two come back sorted.
    server.push(models_response({"qwen3:0.6b", "llama3.2", "qwen3:0.6b"}));
    auto models = client.list_models(key);
    ASSERT_TRUE(models.ok()) << to_run_error(models.error()).message;
    EXPECT_EQ(*models, (std::vector<std::string>{"llama3.2", "qwen3:0.6b"}));
    const auto r = server.requests().at(0);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/v1/models");
    EXPECT_EQ(r.header("authorization"), "Bearer sk-test-123");

    server.push(body_response(200, "<html></html>"));
    models = client.list_models("");
    ASSERT_FALSE(models.ok());
    EXPECT_EQ(models.error().kind, ChatErrorKind::not_protocol);

    // No key was sent this time, yet a 401 still gives bad_key, which points the user to the key
    // setting.
    server.push(body_response(401, chat_error_json("no key")));
    models = client.list_models("");
    ASSERT_FALSE(models.ok());
    EXPECT_EQ(models.error().kind, ChatErrorKind::bad_key);
}

}  // namespace
}  // namespace pelkora
