#pragma once
// The command line of pelkora-cli, parsed without side effects.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "modes/prompt.hpp"
#include "util/result.hpp"
#include "values/mode_ref.hpp"

namespace pelkora::cli {

// Runs a mode on standard input, or only prints the request it would send.
struct ModeRun {
    ModeRef mode = ModeId::santrauka;  // an own mode's id is looked up in the settings
    RunOptions options;                // with --ask, the instruction in place of a mode
    bool print_request = false;
    bool operator==(const ModeRun&) const = default;
};
struct SetKey {
    bool operator==(const SetKey&) const = default;
};
struct ForgetKey {
    bool operator==(const ForgetKey&) const = default;
};
struct ListModels {
    bool operator==(const ListModels&) const = default;
};
struct ShowHelp {
    bool operator==(const ShowHelp&) const = default;
};

using Command = std::variant<ModeRun, SetKey, ForgetKey, ListModels, ShowHelp>;

// args: the arguments after the program name. The error says what is wrong
// in one line; the caller adds the usage text.
Result<Command> parse_args(const std::vector<std::string_view>& args);

std::string usage_text();

}  // namespace pelkora::cli
