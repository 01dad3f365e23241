// The pure half of the chat-completions client: events, addresses, the
// request body and the texts of the failures that need no server.

#include <gtest/gtest.h>

#include "openai/errors.hpp"
#include "openai/parse_chat.hpp"
#include "openai/request.hpp"

namespace pelkora {
namespace {

TEST(ChatEvents, ItemsOfEachShape) {
    struct Case {
        std::string data;
        std::vector<ChatItem> items;
    };
    const std::vector<Case> cases = {
        {R"({"choices":[{"delta":{"content":"Labas"},"finish_reason":null}]})",
         {item::Text{"Labas"}}},
        {R"({"choices":[{"delta":{"role":"assistant","content":""}}]})", {}},
        {R"({"choices":[{"delta":{"content":"x"},"finish_reason":"length"}]})",
         {item::Text{"x"}, item::Truncated{}}},
        {R"({"choices":[{"delta":{},"finish_reason":"stop"}]})", {chat::Finish{}}},
        {R"({"choices":[{"delta":{},"finish_reason":"content_filter"}]})",
         {item::Blocked{"content_filter"}}},
        {R"({"choices":[{"delta":{"reasoning_content":"hm"}}]})", {}},
        {R"({"choices":[{"delta":{"reasoning":"hm","content":null}}]})", {}},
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
    for (const auto& c : cases) EXPECT_EQ(parse_chat_event(c.data), c.items) << c.data;
}

TEST(ChatEvents, ForeignDataIsTold) {
    EXPECT_FALSE(is_foreign_event("[DONE]"));
    EXPECT_FALSE(is_foreign_event(R"({"choices":[]})"));
    EXPECT_TRUE(is_foreign_event("<html>"));
    EXPECT_TRUE(is_foreign_event("\"text\""));
    EXPECT_TRUE(is_foreign_event("{\"a\":"));
}

TEST(ChatAddress, ReadsOrRefuses) {
    struct Case {
        std::string base;
        bool ok;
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
    for (const char* host :
         {"example.com", "8.8.8.8", "172.32.0.1", "172.15.0.1", "192.169.0.1", "localhost.com",
          "127.0.0.1.example.com", "2001:db8::1", "11.0.0.1", "1270.0.0.1",
          // a leading zero is octal to curl: 8.0.0.1 and 172.14.0.1
          "010.0.0.1", "172.016.0.1",
          // a short first group is 0fc1 and 0fe8, neither local
          "fc1::1", "fe8::1"})
        EXPECT_FALSE(is_local_host(host)) << host;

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
    r.use_search = true;
    r.minimal_thinking = true;
    r.json_output = true;
    EXPECT_EQ(build_chat_body(r),
              "{\"messages\":[{\"content\":\"Sistema\",\"role\":\"system\"},{\"content\":\"Tekstas "
              "\xef\xbf\xbd\","
              "\"role\":\"user\"}],\"model\":\"llama3.2\",\"stream\":true}");
    EXPECT_EQ(chat_url("http://localhost:8080/v1/"), "http://localhost:8080/v1/chat/completions");
    EXPECT_EQ(chat_models_url("http://localhost:8080/v1"), "http://localhost:8080/v1/models");
}

TEST(ChatErrors, TextsOfFailuresBeforeAnyAnswer) {
    struct Case {
        ChatError error;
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
        {{ChatErrorKind::timeout, {}},
         "timeout",
         "Serveris neatsako",
         "Serveris per 30 s neatsakė. Pabandyk dar kartą."},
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
        EXPECT_EQ(to_run_error(c.error), (RunError{c.kind, c.title, c.message})) << c.message;
    }
}

}  // namespace
}  // namespace pelkora
