/*
 * Reads the program's arguments into a Launch and translates requests to and from the forms a
 * running copy is sent. answer_command_line either finishes the job itself and returns an exit
 * code, or hands back a Launch to act on. A request travels as a text line, read back by the same
 * parser as the arguments, or as a single number. Each writer has a matching reader, and the two
 * must change together.
 */
#include "app/launch_args.hpp"

#include <algorithm>
#include <cstdint>

#ifndef PELKORA_VERSION
// Has to be a string literal, as launch_version_text joins it to its neighbours at compile time.
#define PELKORA_VERSION "0.0.0"
#endif

namespace pelkora {

namespace {

std::string quoted(std::string_view text) {
    return "„" + std::string(text) + "“";
}

// An own mode's id does not fit in the number: its hash does, and the
// running copy looks for the one of its modes with that hash.
constexpr unsigned kOwnModeBit = 0x80000000u;

// The top bit is forced on, which keeps these codes apart from the small numbers of the other
// requests: a hash of 0x12345678 becomes 0x92345678. The cast to unsigned char stops bytes above
// 127 from being sign-extended, which would make the hash depend on the platform's char.
unsigned own_mode_code(std::string_view id) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (const char c : id) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return kOwnModeBit | (hash & ~kOwnModeBit);
}

bool is_request(const Launch& launch) {
    return launch.action == LaunchAction::run || launch.action == LaunchAction::menu ||
           launch.action == LaunchAction::mode || launch.action == LaunchAction::ask ||
           launch.action == LaunchAction::region;
}

}  // namespace

// Checks the form only; whether an own mode exists is left to the callers. The count is tested
// before the name, so "--help x" fails for too many arguments.
Result<Launch> read_launch_args(const std::vector<std::string_view>& args) {
    if (args.empty()) return Launch{};
    const std::string_view first = args[0];
    if (first == "--run") {
        if (args.size() < 2) return fail("--run: nenurodytas režimas");
        if (args.size() > 2) return fail("per daug argumentų");
        const auto mode = parse_mode_ref(args[1]);
        if (!mode) return fail("nežinomas režimas " + quoted(args[1]));
        return Launch{LaunchAction::mode, *mode};
    }
    if (args.size() > 1) return fail("per daug argumentų");
    if (first == "--help" || first == "-h") return Launch{LaunchAction::help};
    if (first == "--version" || first == "-V") return Launch{LaunchAction::version};
    if (first == "--menu") return Launch{LaunchAction::menu};
    if (first == "--ask") return Launch{LaunchAction::ask};
    if (first == "--region") return Launch{LaunchAction::region};
    return fail("nežinomas argumentas " + quoted(first));
}

// own_modes is called only when the arguments name an own mode, so any other start does without
// that list.
Result<Launch> read_program_args(const std::vector<std::string_view>& args,
                                 const std::function<std::vector<OwnMode>()>& own_modes) {
    auto launch = read_launch_args(args);
    if (!launch || launch->action != LaunchAction::mode || !launch->mode.own_id()) return launch;
    const std::string& id = *launch->mode.own_id();
    // The message's quoted() is qualified because a std::string argument also brings std::quoted
    // into the lookup, and that one would match without a conversion.
    if (std::ranges::none_of(own_modes(), [&](const OwnMode& m) { return m.id == id; }))
        return fail("nežinomas režimas " + pelkora::quoted(id));
    return launch;
}

// An int means the process is finished: 0 after help or version, 2 after bad arguments. A Launch
// means there is more to do. reach_terminal runs before anything is printed, and for requests too,
// but not for a plain start.
std::variant<int, Launch> answer_command_line(
    int argc, char** argv, std::FILE* out, std::FILE* err,
    const std::function<void()>& reach_terminal,
    const std::function<std::vector<OwnMode>()>& own_modes) {
    // Skips the program's name; min() keeps the range valid when argc is 0. The views point into
    // argv.
    const std::vector<std::string_view> args(argv + std::min(argc, 1), argv + argc);
    auto launch =
        read_program_args(args, [&] { return own_modes ? own_modes() : std::vector<OwnMode>{}; });
    if (launch && launch->action == LaunchAction::run) return *launch;
    if (reach_terminal) reach_terminal();
    if (!launch) {
        std::fprintf(err, "pelkora: %s\n%s", launch.error().message.c_str(),
                     launch_usage_text().c_str());
        return 2;
    }
    switch (launch->action) {
        case LaunchAction::help:
            std::fputs(launch_usage_text().c_str(), out);
            break;
        case LaunchAction::version:
            std::fputs(launch_version_text().c_str(), out);
            break;
        default:
            return *launch;  // a request for the running copy
    }
    std::fflush(out);
    return 0;
}

// Gives the text read_launch_request takes back; an action that is no request gives an empty line.
std::string launch_request_line(const Launch& launch) {
    switch (launch.action) {
        case LaunchAction::menu:
            return "--menu";
        case LaunchAction::ask:
            return "--ask";
        case LaunchAction::region:
            return "--region";
        case LaunchAction::mode:
            return "--run " + launch.mode.text();
        default:
            return "";
    }
}

// Splits at spaces only, and a run of spaces yields no empty arguments. A line end left on the
// text would become part of the last argument and make it unknown. Help and version parse but are
// refused here.
std::optional<Launch> read_launch_request(std::string_view line) {
    std::vector<std::string_view> args;
    std::size_t at = 0;
    while (at <= line.size()) {
        // Past the last space, find() gives npos and min() turns it into the line's length, so
        // `at` ends one beyond it and the loop stops.
        const std::size_t space = std::min(line.find(' ', at), line.size());
        if (space > at) args.push_back(line.substr(at, space - at));
        at = space + 1;
    }
    auto launch = read_launch_args(args);
    if (!launch || !is_request(*launch)) return std::nullopt;
    return *launch;
}

// 0 stands for no request, 1 for the menu, then come the built-in modes from 2, then ask and
// region; own modes have the top bit set. If kModeCount were 5, the modes would take 2 to 6, ask 7
// and region 8. A change in the number of modes therefore moves ask and region, and both copies
// must count alike.
unsigned launch_request_code(const Launch& launch) {
    switch (launch.action) {
        case LaunchAction::menu:
            return 1;
        // After the built-in modes' numbers, which it was not one of before.
        case LaunchAction::ask:
            return 2 + static_cast<unsigned>(kModeCount);
        case LaunchAction::region:
            return 3 + static_cast<unsigned>(kModeCount);
        case LaunchAction::mode:
            if (const auto* own = launch.mode.own_id()) return own_mode_code(*own);
            // The reader uses this number less 2 as an index into kAllModes, so that array has to
            // stay in the order of the enum's values.
            return 2 + static_cast<unsigned>(*launch.mode.builtin());
        default:
            return 0;
    }
}

std::optional<Launch> launch_from_request_code(unsigned code,
                                               const std::vector<OwnMode>& own_modes) {
    if (code == 0) return Launch{};
    if (code == 1) return Launch{LaunchAction::menu};
    if (code == 2 + kModeCount) return Launch{LaunchAction::ask};
    if (code == 3 + kModeCount) return Launch{LaunchAction::region};
    // 0 and 1 have returned above, so the subtraction cannot wrap; an own mode's code stays far
    // beyond the count.
    if (code - 2 < kModeCount) return Launch{LaunchAction::mode, kAllModes[code - 2]};
    // The hash cannot be turned back into an id, so each own mode's code is computed and compared.
    // If two share a code the first in the list wins; if none matches, the request is dropped.
    if (code & kOwnModeBit)
        for (const OwnMode& own : own_modes)
            if (own_mode_code(own.id) == code)
                return Launch{LaunchAction::mode, ModeRef::own(own.id)};
    return std::nullopt;
}

std::string launch_usage_text() {
    std::string modes;
    // The list comes from kAllModes, so a mode added there appears in the help as well.
    for (ModeId id : kAllModes)
        modes += (modes.empty() ? "" : ", ") + std::string(mode_id_text(id));
    return "Naudojimas: pelkora [--help | --version | --run REŽIMAS | --menu | --ask |\n"
           "                --region]\n"
           "Pelkora gyvena pranešimų srityje: pažymi tekstą bet kurioje programoje,\n"
           "paspaudi režimo klavišą ir gauni atsakymą. Nustatymai – pranešimų srities meniu.\n"
           "Kai darbalaukis neleidžia programoms užimti klavišų, jo klaviatūros nustatymuose\n"
           "klavišui priskirk komandą:\n"
           "  --run REŽIMAS  veikianti Pelkora paleidžia režimą pažymėtam tekstui\n"
           "  --menu         veikianti Pelkora atidaro režimų meniu\n"
           "  --ask          veikianti Pelkora atidaro meniu su laukeliu savam prašymui\n"
           "  --region       veikianti Pelkora leidžia pažymėti ekrano sritį\n"
           "Režimai: " +
           modes +
           "; savi režimai – pagal jų id nustatymuose.\n"
           "Terminale tą patį daro pelkora-cli.\n";
}

std::string launch_version_text() {
    return "pelkora " PELKORA_VERSION "\n";
}

std::string launch_not_running_text() {
    return "Pelkora neveikia: pirma ją paleisk.";
}

}  // namespace pelkora
