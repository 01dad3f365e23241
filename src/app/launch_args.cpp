#include "app/launch_args.hpp"

#ifndef PELKORA_VERSION
#define PELKORA_VERSION "0.0.0"
#endif

namespace pelkora {

Result<LaunchAction> read_launch_args(const std::vector<std::string_view>& args) {
    if (args.empty()) return LaunchAction::run;
    if (args.size() == 1) {
        if (args[0] == "--help" || args[0] == "-h") return LaunchAction::help;
        if (args[0] == "--version" || args[0] == "-V") return LaunchAction::version;
    }
    if (args.size() > 1) return fail("per daug argumentų");
    return fail("nežinomas argumentas „" + std::string(args[0]) + "“");
}

std::string launch_usage_text() {
    return "Naudojimas: pelkora [--help | --version]\n"
           "Pelkora gyvena pranešimų srityje: pažymi tekstą bet kurioje programoje,\n"
           "paspaudi režimo klavišą ir gauni atsakymą. Nustatymai – pranešimų srities meniu.\n"
           "Terminale tą patį daro pelkora-cli.\n";
}

std::string launch_version_text() { return "pelkora " PELKORA_VERSION "\n"; }

}  // namespace pelkora
