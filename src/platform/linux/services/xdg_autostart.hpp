#pragma once
// Starting the program at sign-in through an XDG autostart entry:
// <user config dir>/autostart/<app id>.desktop.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/autostart.hpp"

namespace pelkora {

// The path of the running program (/proc/self/exe's target).
Result<std::filesystem::path> running_program();

// The Exec value that runs `program` with no arguments, quoted and escaped for
// a desktop entry. Fails on paths that are not UTF-8 or hold control characters.
Result<std::string> desktop_exec_value(const std::filesystem::path& program);

class XdgAutostart final : public Autostart {
public:
    // Starts the running program, from GLib's user config dir.
    XdgAutostart();
    // Starts `program`, from `autostart_dir` (tests).
    XdgAutostart(std::filesystem::path program, std::filesystem::path autostart_dir);

    Result<void> set_enabled(bool enabled) override;

    std::filesystem::path entry_path() const;

private:
    std::optional<std::filesystem::path> program_;  // unset: the running program
    std::filesystem::path dir_;
};

}  // namespace pelkora
