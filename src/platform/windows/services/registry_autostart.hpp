#pragma once
// Starting the program at sign-in through the per-user Run key:
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run, value <app id>,
// data the quoted program path.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/autostart.hpp"

namespace pelkora {

inline constexpr wchar_t RUN_KEY[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The path of the running program.
Result<std::filesystem::path> running_program();

// The Run value's data that starts `program` with no arguments.
Result<std::wstring> run_command(const std::filesystem::path& program);

class RegistryAutostart final : public Autostart {
public:
    // Starts the running program.
    RegistryAutostart() = default;
    // Starts `program` (tests).
    explicit RegistryAutostart(std::filesystem::path program) : program_(std::move(program)) {}

    Result<void> set_enabled(bool enabled) override;

private:
    std::optional<std::filesystem::path> program_;  // unset: the running program
};

}  // namespace pelkora
