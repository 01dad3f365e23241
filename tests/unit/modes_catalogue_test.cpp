/*
 * Holds the catalogue of modes against a second table kept here, so a change to a mode's id, name,
 * output kind, search flag or prompt length has to be made in both places. Rows are compared by
 * position and then looked up by id. The prompts are checked by size, line layout, placeholder and
 * closing sentence, and the last test looks for chosen characters as exact bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "modes/catalogue.hpp"
#include "modes/prompt.hpp"

namespace pelkora {
namespace {

struct Row {
    ModeId id;
    std::string_view id_text;
    std::string_view name;
    OutputKind output;
    bool search;
    // Bytes of UTF-8, not characters: a letter such as "ų" counts as two.
    std::size_t prompt_bytes;
};

constexpr Row kExpected[] = {
    {ModeId::santrauka, "santrauka", "Santrauka", OutputKind::markdown, false, 716},
    {ModeId::vienu_sakiniu, "vienu_sakiniu", "Vienu sakiniu", OutputKind::plain, false, 553},
    {ModeId::faktu_patikra, "faktu_patikra", "Faktų patikra", OutputKind::markdown, true, 898},
    {ModeId::laisko_analize, "laisko_analize", "Laiško analizė", OutputKind::json, false, 800},
    {ModeId::atsakymas, "atsakymas", "Atsakymas į laišką", OutputKind::plain, false, 1021},
    {ModeId::scam, "scam", "Ar tai SCAM'as?", OutputKind::json, false, 896},
    {ModeId::paaiskink, "paaiskink", "Paaiškink paprastai", OutputKind::markdown, false, 745},
    {ModeId::istaisyti, "istaisyti", "Ištaisyti", OutputKind::plain, false, 791},
    {ModeId::perrasyti, "perrasyti", "Perrašyti", OutputKind::plain, false, 809},
    {ModeId::vertimas, "vertimas", "Vertimas", OutputKind::plain, false, 753},
};

// Matches do not overlap, as each search resumes past the last find. The needle must not be empty:
// the position would then stay put and the loop would not end.
std::size_t count(std::string_view haystack, std::string_view needle) {
    std::size_t n = 0;
    for (auto at = haystack.find(needle); at != std::string_view::npos;
         at = haystack.find(needle, at + needle.size()))
        ++n;
    return n;
}

TEST(ModeCatalogue, ListsTheTenRowsInOrder) {
    const auto& catalogue = mode_catalogue();
    // Has to stop the test on a mismatch, since the loop is bounded by the catalogue but indexes
    // kExpected as well.
    ASSERT_EQ(catalogue.size(), std::size(kExpected));
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const Row& want = kExpected[i];
        SCOPED_TRACE(std::string(want.id_text));
        EXPECT_EQ(catalogue[i].id, want.id);
        EXPECT_EQ(mode_id_text(catalogue[i].id), want.id_text);
        EXPECT_EQ(catalogue[i].name, want.name);
        EXPECT_EQ(catalogue[i].output, want.output);
        EXPECT_EQ(catalogue[i].search, want.search);
        // Compares addresses: the lookup must return the catalogue's own entry, not an equal copy.
        EXPECT_EQ(&mode_spec(want.id), &catalogue[i]);
    }
}

TEST(ModeCatalogue, OutputKindTexts) {
    EXPECT_EQ(output_kind_text(OutputKind::markdown), "markdown");
    EXPECT_EQ(output_kind_text(OutputKind::plain), "plain");
    EXPECT_EQ(output_kind_text(OutputKind::json), "json");
}

// The byte lengths catch any dropped, added or substituted character.
TEST(ModeCatalogue, TemplatesAreFaithfulCopies) {
    for (const Row& want : kExpected) {
        SCOPED_TRACE(std::string(want.id_text));
        const std::string_view prompt = mode_spec(want.id).prompt;
        EXPECT_EQ(prompt.size(), want.prompt_bytes);
        ASSERT_FALSE(prompt.empty());
        EXPECT_EQ(prompt.back(), '\n');
        EXPECT_EQ(prompt.find('\r'), std::string_view::npos);
        EXPECT_EQ(prompt.find('\t'), std::string_view::npos);
        EXPECT_EQ(prompt.find("\n\n"), std::string_view::npos);
        // Only the translation prompt has no placeholder. In the others it fills a line of its
        // own, so a whole sentence can take its place.
        EXPECT_EQ(count(prompt, "{{LANG}}"), want.id == ModeId::vertimas ? 0u : 1u);
        if (want.id != ModeId::vertimas) {
            EXPECT_EQ(count(prompt, "\n{{LANG}}\n"), 1u);
        }
        EXPECT_TRUE(prompt.ends_with("output exactly \"ERROR_TEXT_INCOMPATIBLE_WITH_REQUEST\".\n"));
    }
    EXPECT_EQ(kLithuanianLine.size(), 162u);
    EXPECT_EQ(kSameLanguageLine.size(), 42u);
}

TEST(ModeCatalogue, NonAsciiCharactersAreExact) {
    // Spelled as bytes, so the check does not depend on the encoding assumed for this source. The
    // size alone would not show one three-byte character standing in for another.
    EXPECT_EQ(count(mode_spec(ModeId::faktu_patikra).prompt, "\xE2\x80\x94"), 3u);  // em dash
    EXPECT_EQ(count(mode_spec(ModeId::istaisyti).prompt, "\xE2\x86\x92"), 3u);      // arrow
    EXPECT_NE(mode_spec(ModeId::laisko_analize).prompt.find("\"draugi\xC5\xA1kas\""),
              std::string_view::npos);
    EXPECT_NE(mode_spec(ModeId::perrasyti).prompt.find("\"J\xC5\xABs\""), std::string_view::npos);
    EXPECT_NE(kLithuanianLine.find("(\xC4\x85, \xC4\x8D, \xC4\x99, \xC4\x97, \xC4\xAF, \xC5\xA1, "
                                   "\xC5\xB3, \xC5\xAB, \xC5\xBE)"),
              std::string_view::npos);
}

}  // namespace
}  // namespace pelkora
