#pragma once
// The command line of pelkora-cli, parsed without side effects.

#include <cstdint>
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
    // With --image, the mode runs on this PNG or JPEG file instead of the
    // text on standard input.
    std::string image;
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
// The newest kept answers, or those with every word of `search`.
struct HistoryList {
    std::string search;
    bool operator==(const HistoryList&) const = default;
};
// One kept answer whole, by the number the list shows.
struct HistoryShow {
    std::int64_t id = 0;
    bool operator==(const HistoryShow&) const = default;
};

using Command =
    std::variant<ModeRun, SetKey, ForgetKey, ListModels, ShowHelp, HistoryList, HistoryShow>;

// args: the arguments after the program name. The error says what is wrong
// in one line; the caller adds the usage text.
Result<Command> parse_args(const std::vector<std::string_view>& args);

std::string usage_text();

}  // namespace pelkora::cli
