/*
 * Turns the command line into one Command or an error text for the user; it reads no input and
 * runs nothing. Help, key and history commands are recognised by the first argument and settled on
 * their own. The rest goes through one loop from left to right that fills a ModeRun and accepts
 * exactly one mode or one --ask. An option with a value moves the loop index past that value, so
 * it is never taken for an option or a mode.
 */
#include "cli/args.hpp"

#include <optional>
#include <string>

#include "modes/instruction.hpp"
#include "util/text.hpp"

namespace pelkora::cli {

namespace {

std::string quoted(std::string_view text) {
    return "„" + std::string(text) + "“";
}

// The option's slot in RunOptions, or none when it is not a run option.
std::optional<std::string>* option_slot(RunOptions& options, std::string_view name) {
    // The pointer leads into the caller's options, so the loop can test the slot for a repeat and
    // then fill it.
    if (name == "--tone") return &options.tone;
    if (name == "--style") return &options.style;
    if (name == "--direction") return &options.direction;
    if (name == "--context") return &options.context;
    return nullptr;
}

bool is_key_command(std::string_view arg) {
    return arg == "--set-key" || arg == "--forget-key" || arg == "--list-models";
}

Result<Command> parse_key_command(const std::vector<std::string_view>& args) {
    // Extra arguments are never echoed: a key pasted onto the command line
    // must not end up on the terminal or in a log.
    if (args.size() > 1) {
        std::string message = std::string(args[0]) + " nepriima kitų argumentų";
        if (args[0] == "--set-key") message += "; raktas skaitomas iš įvesties";
        return fail(message);
    }
    if (args[0] == "--set-key") return Command{SetKey{}};
    if (args[0] == "--forget-key") return Command{ForgetKey{}};
    // Only the names in is_key_command get here, so what is left is --list-models. A name added
    // there needs its own branch above, or it would list the models.
    return Command{ListModels{}};
}

// The search is every argument after --history, as one text: a search of
// several words needs no quotes.
Result<Command> parse_history_command(const std::vector<std::string_view>& args) {
    if (args[0] == "--history") {
        // Without further arguments the search stays empty; with "--history", "two", "words" it
        // becomes "two words".
        HistoryList list;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (!list.search.empty()) list.search += ' ';
            list.search += args[i];
        }
        return Command{std::move(list)};
    }
    if (args.size() != 2) return fail("--history-show laukia vieno įrašo numerio");
    const std::string_view number = args[1];
    std::int64_t id = 0;
    // At most 15 digits, so the largest number is 999999999999999 and the sum below cannot
    // overflow 64 bits.
    if (number.empty() || number.size() > 15) return fail("--history-show laukia įrašo numerio");
    for (const char c : number) {
        if (c < '0' || c > '9') return fail("--history-show laukia įrašo numerio");
        // "42" gives 4, then 4 * 10 + 2 = 42. Leading zeros do no harm: "007" is 7.
        id = id * 10 + (c - '0');
    }
    // Catches "0" and also "000", which pass the digit check.
    if (id == 0) return fail("--history-show laukia įrašo numerio");
    return Command{HistoryShow{id}};
}

}  // namespace

Result<Command> parse_args(const std::vector<std::string_view>& args) {
    if (args.empty()) return fail("nenurodytas režimas");
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) return Command{ShowHelp{}};
    // These commands count only as the first argument. Further along, the loop refuses them as
    // unknown options, unless they stand as an option's value.
    if (is_key_command(args[0])) return parse_key_command(args);
    if (args[0] == "--history" || args[0] == "--history-show") return parse_history_command(args);

    ModeRun run{};
    // Set by a mode and by --ask alike, so that either one satisfies the check after the loop and
    // each excludes the other.
    bool have_mode = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--print-request") {
            if (run.print_request) return fail("--print-request nurodytas du kartus");
            run.print_request = true;
        } else if (arg == "--image") {
            // An empty file name is refused because an empty run.image means that none was given
            // yet, which the repeat check relies on.
            if (i + 1 == args.size() || args[i + 1].empty()) return fail("--image be failo");
            if (!run.image.empty()) return fail("--image nurodytas du kartus");
            // A file name may begin with a dash.
            run.image = std::string(args[++i]);
        } else if (arg == "--ask") {
            if (i + 1 == args.size()) return fail("--ask be prašymo");
            if (run.options.instruction) return fail("--ask nurodytas du kartus");
            if (have_mode) return fail("--ask ir režimas kartu negalimi: nurodyk vieną");
            // Like a context, the instruction may begin with a dash.
            const std::string instruction = instruction_line(args[++i]);
            if (instruction.empty()) return fail("--ask be prašymo");
            // The limit applies to what instruction_line returned, not to the argument as typed.
            if (scalar_count(instruction) > kInstructionMax)
                return fail("--ask prašymas per ilgas (daugiausia " +
                            std::to_string(kInstructionMax) + " ženklų)");
            run.options.instruction = instruction;
            have_mode = true;
        } else if (auto* slot = option_slot(run.options, arg)) {
            if (i + 1 == args.size()) return fail(std::string(arg) + " be reikšmės");
            // An empty value counts as given: --tone "" followed by another --tone is a repeat.
            // The values themselves are not checked here.
            if (slot->has_value()) return fail(std::string(arg) + " nurodytas du kartus");
            // The next argument is the value whatever it looks like: a
            // context may well begin with a dash.
            *slot = std::string(args[++i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" does not come here, being one character long; it is tried as a mode.
            return fail("nežinoma parinktis " + quoted(arg));
        } else if (run.options.instruction) {
            // Only the message differs from the next branch: --ask has set have_mode too, but here
            // no second mode was named.
            return fail("--ask ir režimas kartu negalimi: nurodyk vieną");
        } else if (have_mode) {
            return fail("per daug argumentų: nurodyk vieną režimą");
        } else {
            const auto mode = parse_mode_ref(arg);
            if (!mode) return fail("nežinomas režimas");
            run.mode = *mode;
            have_mode = true;
        }
    }
    // Reached with options alone, such as --print-request by itself.
    if (!have_mode) return fail("nenurodytas režimas");
    return Command{run};
}

std::string usage_text() {
    // Built from kAllModes, so a mode added there shows up in the help without a change here.
    std::string modes;
    for (ModeId id : kAllModes) {
        if (!modes.empty()) modes += ' ';
        modes += mode_id_text(id);
    }
    return "Naudojimas:\n"
           "  pelkora-cli REŽIMAS [--tone T] [--style S] [--direction D] [--context TEKSTAS] < "
           "tekstas\n"
           "  pelkora-cli --ask \"PRAŠYMAS\" [--context TEKSTAS] < tekstas\n"
           "  pelkora-cli --image FAILAS REŽIMAS [parinktys]   (PNG arba JPEG paveikslėlis)\n"
           "  pelkora-cli --print-request REŽIMAS [parinktys] < tekstas\n"
           "  pelkora-cli --print-request --ask \"PRAŠYMAS\" < tekstas\n"
           "  pelkora-cli --set-key < raktas\n"
           "  pelkora-cli --forget-key\n"
           "  pelkora-cli --list-models\n"
           "  pelkora-cli --history [PAIEŠKA]\n"
           "  pelkora-cli --history-show NUMERIS\n"
           "Režimai: " +
           modes + "; savi režimai – pagal jų id nustatymuose\n";
}

}  // namespace pelkora::cli
