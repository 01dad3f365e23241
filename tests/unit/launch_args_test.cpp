/*
 * Checks how the arguments of a start become a Launch and how a Launch is passed on to a running
 * copy. read_launch_args knows the built-in modes, read_program_args also those held in the
 * settings, and answer_command_line takes argc and argv and gives either an exit code or a Launch.
 * A Launch can then travel as a line of text or as a number, and both forms must turn back into an
 * equal Launch. Input that fits no request must give no Launch at all.
 */
#include "app/launch_args.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace pelkora {
namespace {

using Args = std::vector<std::string_view>;

TEST(LaunchArgs, EachAcceptedCommandLine) {
    const struct {
        Args args;
        Launch launch;
    } cases[] = {
        {{}, {LaunchAction::run}},
        {{"--help"}, {LaunchAction::help}},
        {{"-h"}, {LaunchAction::help}},
        {{"--version"}, {LaunchAction::version}},
        {{"-V"}, {LaunchAction::version}},
        {{"--menu"}, {LaunchAction::menu}},
        {{"--ask"}, {LaunchAction::ask}},
        {{"--region"}, {LaunchAction::region}},
        {{"--run", "santrauka"}, {LaunchAction::mode, ModeId::santrauka}},
        {{"--run", "vertimas"}, {LaunchAction::mode, ModeId::vertimas}},
        {{"--run", "faktu_patikra"}, {LaunchAction::mode, ModeId::faktu_patikra}},
    };
    for (const auto& c : cases) {
        const auto got = read_launch_args(c.args);
        // The first case has no arguments, so args[0] may be read only after the check for empty.
        ASSERT_TRUE(got) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(*got, c.launch) << (c.args.empty() ? "" : c.args[0]);
    }
    EXPECT_EQ(launch_version_text(), "pelkora 0.1.0\n");
}

TEST(LaunchArgs, AnythingElseIsRefusedNamingWhatIsWrong) {
    const struct {
        Args args;
        std::string named;
    } cases[] = {
        {{"--settings"}, "„--settings“"},
        {{""}, "„“"},
        // A help request with more after it is not silently half-honoured.
        {{"--help", "--version"}, "per daug"},
        {{"--menu", "santrauka"}, "per daug"},
        {{"--run"}, "nenurodytas režimas"},
        // Well-formed ids may name an own mode, which the running copy looks up.
        {{"--run", "nera-tokio"}, "nežinomas režimas „nera-tokio“"},
        // Ids are exact: the name shown in the views is no id.
        {{"--run", "Santrauka"}, "„Santrauka“"},
        {{"--run", ""}, "nežinomas režimas „“"},
        {{"--run", "santrauka", "vertimas"}, "per daug"},
        {{"santrauka"}, "nežinomas argumentas „santrauka“"},
    };
    for (const auto& c : cases) {
        const auto got = read_launch_args(c.args);
        ASSERT_FALSE(got) << c.named;
        EXPECT_NE(got.error().message.find(c.named), std::string::npos) << got.error().message;
    }
}

TEST(LaunchArgs, AnOwnModeMustBeOneTheSettingsHoldAndOnlyThenAreTheyRead) {
    // Counts the reads of the settings. An id that is not built in costs one read whether it is
    // found or not, hence 2 after "ticket" and "tickets"; "vertimas" and "--menu" are settled
    // without the settings and leave the count at 2.
    int asked = 0;
    const auto held = [&] {
        ++asked;
        return std::vector<OwnMode>{OwnMode{.id = "ticket"}};
    };
    const auto own = read_program_args({"--run", "ticket"}, held);
    ASSERT_TRUE(own);
    EXPECT_EQ(*own, (Launch{LaunchAction::mode, ModeRef::own("ticket")}));
    const auto unknown = read_program_args({"--run", "tickets"}, held);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "nežinomas režimas „tickets“");
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(read_program_args({"--run", "vertimas"}, held));
    EXPECT_TRUE(read_program_args({"--menu"}, held));
    EXPECT_EQ(asked, 2);
}

TEST(LaunchArgs, UsageNamesTheRequestsAndEveryMode) {
    const std::string usage = launch_usage_text();
    for (const char* part :
         {"--run REŽIMAS", "--menu", "--ask", "--region", "santrauka", "vertimas"})
        EXPECT_NE(usage.find(part), std::string::npos) << part;
}

// Rewinds first, because the writes left the position at their end and C requires a repositioning
// between writing to a stream and reading from it. The file stays open for its owner to close.
std::string read_back(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[256];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, n);
    return text;
}

// What both desktop programs answer themselves, and what they carry out.
TEST(LaunchArgs, TheTerminalIsAnsweredBeforeTheDesktop) {
    const std::string usage = launch_usage_text();
    const Launch translate{LaunchAction::mode, ModeId::vertimas};
    const struct {
        std::vector<std::string> argv;
        // An int is an exit code, 0 for a question answered and 2 for a refused command line; a
        // Launch is left for the caller to carry out.
        std::variant<int, Launch> answer;
        std::string out, err;
        bool reached;  // the terminal was reached first
    } cases[] = {
        {{}, Launch{}, "", "", false},
        {{"pelkora"}, Launch{}, "", "", false},
        {{"pelkora", "--help"}, 0, usage, "", true},
        {{"pelkora", "-V"}, 0, launch_version_text(), "", true},
        {{"pelkora", "--menu"}, Launch{LaunchAction::menu}, "", "", true},
        {{"pelkora", "--run", "vertimas"}, translate, "", "", true},
        {{"pelkora", "--nope"}, 2, "", "pelkora: nežinomas argumentas „--nope“\n" + usage, true},
        {{"pelkora", "--help", "-V"}, 2, "", "pelkora: per daug argumentų\n" + usage, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv.empty() ? "(no arguments)" : c.argv.back());
        std::vector<char*> argv;
        // The argv of main is not const, hence the cast. The pointers lead into the strings of
        // c.argv, which outlive the call.
        for (const auto& arg : c.argv) argv.push_back(const_cast<char*>(arg.c_str()));
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), &std::fclose);
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> err(std::tmpfile(), &std::fclose);
        ASSERT_TRUE(out && err);
        bool reached = false;
        const auto answer = answer_command_line(static_cast<int>(argv.size()), argv.data(),
                                                out.get(), err.get(), [&] { reached = true; });
        // Variants are equal only if they hold the same alternative, so exit code 0 cannot pass
        // for a default Launch.
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(read_back(out.get()), c.out);
        EXPECT_EQ(read_back(err.get()), c.err);
        EXPECT_EQ(reached, c.reached);
    }
}

TEST(LaunchRequest, EveryRequestSurvivesBothChannels) {
    std::vector<Launch> requests = {
        {LaunchAction::run}, {LaunchAction::menu}, {LaunchAction::ask}, {LaunchAction::region}};
    // Taken from kAllModes, so a mode added there goes through both channels without a change
    // here.
    for (ModeId id : kAllModes) requests.push_back({LaunchAction::mode, id});
    for (const auto& r : requests) {
        EXPECT_EQ(read_launch_request(launch_request_line(r)), r) << launch_request_line(r);
        EXPECT_EQ(launch_from_request_code(launch_request_code(r)), r) << launch_request_code(r);
    }
    EXPECT_EQ(launch_request_line({LaunchAction::mode, ModeId::scam}), "--run scam");
    // An own mode's number is found among the running copy's own modes only.
    const Launch own{LaunchAction::mode, ModeRef::own("ticket")};
    // The wanted mode stands second, so a lookup that just took the first one held would fail. The
    // text line needs no such list, since it carries the id itself; the number does, and without
    // the list it yields nothing.
    const std::vector<OwnMode> held = {OwnMode{.id = "other"}, OwnMode{.id = "ticket"}};
    EXPECT_EQ(read_launch_request(launch_request_line(own)), own);
    EXPECT_EQ(launch_from_request_code(launch_request_code(own), held), own);
    EXPECT_FALSE(launch_from_request_code(launch_request_code(own)));
    EXPECT_EQ(launch_request_line({}), "");
    EXPECT_EQ(launch_request_line({LaunchAction::ask}), "--ask");
    // The earlier numbers keep their meaning: the menu 1, the modes 2 to 11.
    EXPECT_EQ(launch_request_code({LaunchAction::ask}), 12u);
    EXPECT_EQ(launch_request_code({LaunchAction::region}), 13u);
    EXPECT_EQ(launch_request_line({LaunchAction::region}), "--region");
    EXPECT_EQ(launch_request_code({LaunchAction::mode, ModeId::vertimas}), 11u);
}

TEST(LaunchRequest, ALineFromAnyOtherProgramDoesNothing) {
    // Help and version are valid arguments but not requests, so they are refused here. Only spaces
    // part the words: a tab or a trailing carriage return spoils the line. The length 7 keeps the
    // NUL after "--menu", which a plain literal would lose.
    for (std::string_view line :
         Args{"--help", "--version", "--run", "--run ne-ra", "--run santrauka vertimas", "--menu x",
              "--run\tsantrauka", "--run santrauka\r", std::string_view("--menu\0", 7), "rm -rf /",
              "\xff\xfe", "--run=santrauka"})
        EXPECT_FALSE(read_launch_request(line)) << line;
    // Extra spaces are only spaces.
    EXPECT_EQ(read_launch_request("  --run  vertimas "),
              (Launch{LaunchAction::mode, ModeId::vertimas}));
    // With the ten modes of the catalogue the first number is 14, one past the 13 of the region;
    // ~0u is the largest unsigned value.
    for (unsigned code : {4u + unsigned(kModeCount), 1000u, ~0u})
        EXPECT_FALSE(launch_from_request_code(code));
}

}  // namespace
}  // namespace pelkora
