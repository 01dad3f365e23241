/*
 * Runs parse_args over tables of argument lists: one pairs each list with the Command it must
 * yield, the other with the exact message it must fail with. Both go through parse(), and both
 * compare whole values, so a changed default or a reworded message shows up as a failing row. The
 * failure table also checks that values typed by the user do not leak into the message. A last
 * test ties the usage text to the list of modes.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "cli/args.hpp"

namespace pelkora::cli {
namespace {

// The list holds views, not strings. The rows point at literals or at a local of the test, so the
// text outlives both the call and the comparison.
Result<Command> parse(std::vector<std::string_view> args) {
    return parse_args(args);
}

TEST(CliArgs, AcceptedCommandLines) {
    // The word after an option that takes a value is that value even when it starts with dashes,
    // so "--not-an-option" ends up in context and is not reported as an unknown option.
    RunOptions reply_options;
    reply_options.tone = "trumpas";
    reply_options.context = "--not-an-option";
    // An empty value still counts as given: direction must hold "" and not stay unset as in a
    // default RunOptions.
    RunOptions empty_direction;
    empty_direction.direction = "";
    // Expected from " Išvardyk\nvardus ": the outer spaces go and the line break becomes one
    // space.
    const RunOptions ask_options{.instruction = "Išvardyk vardus"};
    // Leading dashes belong to the instruction and must survive the clean-up.
    const RunOptions dash_options{.instruction = "-- Išvardyk vardus"};

    struct Case {
        std::vector<std::string_view> args;
        Command expected;
    };
    const std::vector<Case> cases = {
        {{"santrauka"}, ModeRun{ModeId::santrauka, {}, false}},
        {{"--print-request", "vertimas"}, ModeRun{ModeId::vertimas, {}, true}},
        {{"vertimas", "--print-request"}, ModeRun{ModeId::vertimas, {}, true}},
        {{"atsakymas", "--tone", "trumpas", "--context", "--not-an-option"},
         ModeRun{ModeId::atsakymas, reply_options, false}},
        {{"--direction", "", "vertimas"}, ModeRun{ModeId::vertimas, empty_direction, false}},
        {{"--set-key"}, SetKey{}},
        {{"--forget-key"}, ForgetKey{}},
        {{"--list-models"}, ListModels{}},
        {{"--help"}, ShowHelp{}},
        {{"--history"}, HistoryList{}},
        {{"--history", "ąžuolas"}, HistoryList{"ąžuolas"}},
        {{"--history", "du", "žodžiai"}, HistoryList{"du žodžiai"}},
        {{"--history", "--tone"}, HistoryList{"--tone"}},
        {{"--history-show", "12"}, HistoryShow{12}},
        // The instruction is one line, whatever the shell handed over.
        {{"--ask", " Išvardyk\nvardus "}, ModeRun{ModeId::santrauka, ask_options, false}},
        {{"--print-request", "--ask", "-- Išvardyk vardus"},
         ModeRun{ModeId::santrauka, dash_options, true}},
    };
    for (const Case& c : cases) {
        auto parsed = parse(c.args);
        // Must be an ASSERT, because the next line reads the value. front() needs a non-empty
        // list, so a row without arguments cannot be added to this table.
        ASSERT_TRUE(parsed.ok()) << c.args.front() << ": " << parsed.error().message;
        EXPECT_EQ(*parsed, c.expected) << c.args.front();
    }
}

TEST(CliArgs, UsageErrorsSayWhatIsWrong) {
    // One character over the limit of 4000. The row below keeps only a view of this string, so it
    // has to be declared before the table and outlive it.
    const std::string long_instruction(4001, 'a');
    struct Case {
        std::vector<std::string_view> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{}, "nenurodytas režimas"},
        {{"--print-request"}, "nenurodytas režimas"},
        // "translate" may be an own mode's id: the settings decide (the CLI test).
        {{"trans-late"}, "nežinomas režimas"},
        {{"Santrauka"}, "nežinomas režimas"},
        {{"santrauka", "--tone"}, "--tone be reikšmės"},
        {{"santrauka", "--tone", "a", "--tone", "b"}, "--tone nurodytas du kartus"},
        {{"santrauka", "--print-request", "--print-request"},
         "--print-request nurodytas du kartus"},
        {{"santrauka", "--key", "secret"}, "nežinoma parinktis „--key“"},
        {{"santrauka", "-t", "x"}, "nežinoma parinktis „-t“"},
        {{"santrauka", "vertimas"}, "per daug argumentų: nurodyk vieną režimą"},
        {{"--set-key", "AIzaSyA0123456789abc"},
         "--set-key nepriima kitų argumentų; raktas skaitomas iš įvesties"},
        {{"--list-models", "santrauka"}, "--list-models nepriima kitų argumentų"},
        {{"santrauka", "--set-key"}, "nežinoma parinktis „--set-key“"},
        {{"--history-show"}, "--history-show laukia vieno įrašo numerio"},
        {{"--history-show", "1", "2"}, "--history-show laukia vieno įrašo numerio"},
        {{"--history-show", "0"}, "--history-show laukia įrašo numerio"},
        {{"--history-show", "-3"}, "--history-show laukia įrašo numerio"},
        {{"--history-show", "12a"}, "--history-show laukia įrašo numerio"},
        {{"--history-show", "9999999999999999999"}, "--history-show laukia įrašo numerio"},
        {{"--ask"}, "--ask be prašymo"},
        {{"--ask", " \n "}, "--ask be prašymo"},
        {{"--ask", "Išvardyk", "--ask", "Sutrumpink"}, "--ask nurodytas du kartus"},
        {{"santrauka", "--ask", "Išvardyk"}, "--ask ir režimas kartu negalimi: nurodyk vieną"},
        {{"--ask", "Išvardyk", "santrauka"}, "--ask ir režimas kartu negalimi: nurodyk vieną"},
        {{"--ask", std::string_view(long_instruction)},
         "--ask prašymas per ilgas (daugiausia 4000 ženklų)"},
    };
    for (const Case& c : cases) {
        auto parsed = parse(c.args);
        // Labelled with the message and not with args.front(), since the first row has no
        // arguments at all.
        ASSERT_FALSE(parsed.ok()) << c.message;
        EXPECT_EQ(parsed.error().message, c.message);
        // Values given on the command line are never echoed back.
        for (std::string_view arg : c.args) {
            // Options are skipped because messages do name them, and one- or two-byte values
            // because they could match by chance. The size test comes first, so arg[0] is never
            // read from an empty view.
            if (arg.size() > 2 && arg[0] != '-' && arg != "santrauka") {
                EXPECT_EQ(parsed.error().message.find(arg), std::string::npos);
            }
        }
    }
}

TEST(CliArgs, UsageListsEveryMode) {
    const std::string usage = usage_text();
    // A mode added to kAllModes but not to the usage text fails here.
    for (ModeId id : kAllModes) EXPECT_NE(usage.find(mode_id_text(id)), std::string::npos);
}

}  // namespace
}  // namespace pelkora::cli
