#pragma once
// What the desktop program's command line asks for. Started plainly it runs
// (or brings the running copy's settings forward); help and version are
// answered before the desktop is touched; --run and --menu are requests for
// the running copy, made for a desktop's own keyboard settings to bind where
// the program cannot take global hotkeys itself.

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "settings/own_mode.hpp"
#include "util/result.hpp"
#include "values/mode_ref.hpp"

namespace pelkora {

enum class LaunchAction { run, help, version, menu, mode, ask, region };

struct Launch {
    LaunchAction action = LaunchAction::run;
    ModeRef mode = ModeId::santrauka;  // only for LaunchAction::mode
    bool operator==(const Launch&) const = default;
};

// args: the arguments after the program name. Anything else than nothing,
// help, version, "--menu" or "--run" with a known mode id is an error whose
// message names what was wrong.
Result<Launch> read_launch_args(const std::vector<std::string_view>& args);

// As read_launch_args, but a --run naming an own mode is refused like an
// unknown id unless own_modes (asked only then: the settings file) holds
// it. The program's own command line, read before it hands anything over.
Result<Launch> read_program_args(const std::vector<std::string_view>& args,
                                 const std::function<std::vector<OwnMode>()>& own_modes);
// The command line answered where the program was started, before the
// desktop is touched and never by a running copy: help and version on `out`
// (exit code 0), a mistake with the usage on `err` (2). Anything else comes
// back as the launch to carry out. `reach_terminal` runs first wherever the
// launch is more than a plain start (a Windows program attaches the console
// it was started from). A --run of an own mode is read by read_program_args
// with `own_modes` (none when not given).
std::variant<int, Launch> answer_command_line(
    int argc, char** argv, std::FILE* out, std::FILE* err,
    const std::function<void()>& reach_terminal = {},
    const std::function<std::vector<OwnMode>()>& own_modes = {});

// What a later launch hands to the running copy, as one short line of text
// (the arguments themselves): "" for a plain launch, "--menu", "--ask", "--region",
// "--run <id>".
std::string launch_request_line(const Launch& launch);
// The line read back. Anything but a plain launch, a menu or a mode request
// is nothing: the line may come from any local program.
std::optional<Launch> read_launch_request(std::string_view line);

// The same request as a small number, for a channel that carries one.
unsigned launch_request_code(const Launch& launch);
// An own mode's number is found among the modes the running copy has.
std::optional<Launch> launch_from_request_code(unsigned code,
                                               const std::vector<OwnMode>& own_modes = {});

std::string launch_usage_text();
std::string launch_version_text();
// Said when --run or --menu finds no running copy to hand over to.
std::string launch_not_running_text();

}  // namespace pelkora
