// The settings' provider key: absent is Gemini, another server is kept with
// its address and model, a damaged value is a damaged file.

#include <gtest/gtest.h>

#include "settings/settings_json.hpp"

namespace pelkora {
namespace {

TEST(ProviderSettings, AbsentOrGeminiIsGeminiAndIsNotWritten) {
    // The third text gives base_url a number and is still accepted: once the kind is gemini, the
    // other members are not checked. For openai_compatible a wrong type there is an error, as the
    // damaged cases below show.
    for (const char* text : {"{}", R"({"provider": {"kind": "gemini"}})",
                             R"({"provider": {"kind": "gemini", "base_url": 5}})"}) {
        auto read = read_settings_json(text);
        ASSERT_TRUE(read) << text;
        // A default-made ProviderChoice is the Gemini one, so equality also shows that the 5 left
        // no trace in the choice.
        EXPECT_EQ(read->provider, ProviderChoice{}) << text;
        // The search covers the whole text, so the word turning up in any default key or value, a
        // mode's included, would fail here too.
        EXPECT_EQ(settings_to_text(*read).find("provider"), std::string::npos);
    }
}

TEST(ProviderSettings, AnotherServerRoundTrips) {
    auto read = read_settings_json(
        R"({"model": "gemini-x", "provider": {"kind": "openai_compatible", "base_url": "http://localhost:11434/v1", "model": "llama3.2"}})");
    ASSERT_TRUE(read) << read.error().message;
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping and
    // would split the initializer at its commas into more macro arguments.
    EXPECT_EQ(read->provider, (ProviderChoice{ProviderKind::openai_compatible,
                                              "http://localhost:11434/v1", "llama3.2"}));
    EXPECT_EQ(read->model, "gemini-x");  // Gemini's own choice stays for a switch back
    const std::string text = settings_to_text(*read);
    // Pins the layout as well as the values: two spaces per level, and the order kind, base_url,
    // model. A writer that sorted the keys would put base_url first and fail.
    EXPECT_NE(text.find("\"provider\": {\n    \"kind\": \"openai_compatible\",\n    \"base_url\": "
                        "\"http://localhost:11434/v1\",\n    \"model\": \"llama3.2\"\n  }"),
              std::string::npos)
        << text;
    auto again = read_settings_json(text);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *read);
}

TEST(ProviderSettings, DamagedValuesAreRejectedNamingTheKey) {
    // The cases go from the outside in: a value that is not an object (null does not count as
    // absent), a kind that is missing, unknown or not a string, then an address or model that is
    // missing or of the wrong type.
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

// A mode's own server has the top-level shape, for a built-in mode and an own
// one alike; absent means the settings' provider and is not written.
TEST(ProviderSettings, AModesOwnServerRoundTripsAndADamagedOneIsItsOwnProblem) {
    // The built-in modes cover both kinds of server and the own mode a third entry. There is no
    // top-level provider, so the later check that it is still Gemini shows that a mode's server
    // does not leak into the settings' one.
    const std::string text = R"({"modes": {"laisko_analize": {"enabled": true, "hotkey": null,
        "place": "window", "provider": {"kind": "openai_compatible",
        "base_url": "http://localhost:11434/v1", "model": "qwen3"}},
        "faktu_patikra": {"enabled": true, "hotkey": null, "place": "window",
        "provider": {"kind": "gemini"}}},
        "own_modes": [{"id": "ticket", "name": "T", "description": "", "instruction": "x",
        "place": "window", "hotkey": null, "enabled": true,
        "provider": {"kind": "openai_compatible", "base_url": "http://lan:8080/v1", "model": "m"}}]})";
    auto read = read_settings_json(text);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(
        read->modes.at(ModeId::laisko_analize).provider,
        (ProviderChoice{ProviderKind::openai_compatible, "http://localhost:11434/v1", "qwen3"}));
    // A mode's provider is optional, and an empty optional equals no ProviderChoice. This
    // therefore proves that the named Gemini was kept as a choice, not read as absent.
    EXPECT_EQ(read->modes.at(ModeId::faktu_patikra).provider, ProviderChoice{});
    EXPECT_EQ(read->own_modes.at(0).provider,
              (ProviderChoice{ProviderKind::openai_compatible, "http://lan:8080/v1", "m"}));
    EXPECT_EQ(read->provider, ProviderChoice{});
    const std::string written = settings_to_text(*read);
    // Unlike at the top level, Gemini is written out for a mode. Leaving it out would turn the
    // mode's fixed choice into following the settings' provider, which may be another server.
    EXPECT_NE(written.find(R"(      "place": "window",
      "provider": {
        "kind": "gemini"
      })"),
              std::string::npos)
        << written;
    auto again = read_settings_json(written);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *read);
    EXPECT_EQ(settings_to_json(*read).at("modes").at("laisko_analize").at("provider").at("model"),
              "qwen3");

    Settings plain = default_settings();
    EXPECT_EQ(settings_to_text(plain).find("provider"), std::string::npos);

    // A damaged one: the command's argument is refused naming it; the file's
    // mode keeps the default server and the value stays for the file.
    const std::string damaged =
        R"({"modes": {"scam": {"enabled": true, "place": "window", "provider": {"kind": "x"}}}})";
    // With no list for notes, one bad value fails the whole read, and the message gives the full
    // path to it.
    auto strict = read_settings_json(damaged);
    ASSERT_FALSE(strict);
    EXPECT_NE(strict.error().message.find("modes.scam.provider"), std::string::npos);
    std::vector<std::string> notes;
    // Passing the list switches to the forgiving read: the bad provider costs one note and becomes
    // nullopt, while the rest of the settings still loads.
    auto lenient = read_settings_json(damaged, &notes);
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient->modes.at(ModeId::scam).provider, std::nullopt);
    EXPECT_EQ(notes.size(), 1u);
    // Saving after a forgiving read must not lose what could not be understood, even though the
    // mode's field is now empty.
    EXPECT_NE(settings_to_text(*lenient).find(R"("kind": "x")"), std::string::npos);
}

}  // namespace
}  // namespace pelkora
