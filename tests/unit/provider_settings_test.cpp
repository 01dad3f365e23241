// The settings' provider key: absent is Gemini, another server is kept with
// its address and model, a damaged value is a damaged file.

#include <gtest/gtest.h>

#include "settings/settings_json.hpp"

namespace pelkora {
namespace {

TEST(ProviderSettings, AbsentOrGeminiIsGeminiAndIsNotWritten) {
    for (const char* text : {"{}", R"({"provider": {"kind": "gemini"}})",
                             R"({"provider": {"kind": "gemini", "base_url": 5}})"}) {
        auto read = read_settings_json(text);
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(read->provider, ProviderChoice{}) << text;
        EXPECT_EQ(settings_to_text(*read).find("provider"), std::string::npos);
    }
}

TEST(ProviderSettings, AnotherServerRoundTrips) {
    auto read = read_settings_json(
        R"({"model": "gemini-x", "provider": {"kind": "openai_compatible", "base_url": "http://localhost:11434/v1", "model": "llama3.2"}})");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->provider, (ProviderChoice{ProviderKind::openai_compatible,
                                              "http://localhost:11434/v1", "llama3.2"}));
    EXPECT_EQ(read->model, "gemini-x");  // Gemini's own choice stays for a switch back
    const std::string text = settings_to_text(*read);
    EXPECT_NE(text.find("\"provider\": {\n    \"kind\": \"openai_compatible\",\n    \"base_url\": "
                        "\"http://localhost:11434/v1\",\n    \"model\": \"llama3.2\"\n  }"),
              std::string::npos)
        << text;
    auto again = read_settings_json(text);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *read);
}

TEST(ProviderSettings, DamagedValuesAreRejectedNamingTheKey) {
    for (
        const char* text : {
            R"({"provider": null})",
            R"({"provider": "openai"})",
            R"({"provider": {}})",
            R"({"provider": {"kind": "ollama"}})",
            R"({"provider": {"kind": 1}})",
            R"({"provider": {"kind": "openai_compatible", "model": "m"}})",
            R"({"provider": {"kind": "openai_compatible", "base_url": "http://x/v1"}})",
            R"({"provider": {"kind": "openai_compatible", "base_url": null, "model": "m"}})",
            R"({"provider": {"kind": "openai_compatible", "base_url": "http://x/v1", "model": ["m"]}})",
        }) {
        auto read = read_settings_json(text);
        ASSERT_FALSE(read) << text;
        EXPECT_NE(read.error().message.find("provider"), std::string::npos)
            << text << ": " << read.error().message;
    }
}

}  // namespace
}  // namespace pelkora
