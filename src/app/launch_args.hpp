#pragma once
// What the desktop program's command line asks for. The program itself takes
// no options; only the two answers a terminal user expects are given before
// the desktop is touched.

#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace pelkora {

enum class LaunchAction { run, help, version };

// args: the arguments after the program name. Anything but nothing, a help or
// a version request is an error whose message names the argument.
Result<LaunchAction> read_launch_args(const std::vector<std::string_view>& args);

std::string launch_usage_text();
std::string launch_version_text();

}  // namespace pelkora
