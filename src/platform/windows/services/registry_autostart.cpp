#include "platform/windows/services/registry_autostart.hpp"

#include <shlwapi.h>

#include "platform/paths.hpp"
#include "platform/windows/messages.hpp"
#include "platform/windows/wide.hpp"

namespace pelkora {

namespace {

std::wstring value_name() {
    return win::widen(APP_ID);
}

}  // namespace

Result<std::filesystem::path> running_program() {
    // The path may be longer than MAX_PATH; grow until it fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return fail("cannot find the program's own path: " + system_message(GetLastError()));
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() >= 32768) return fail("the program's own path is too long");
        buffer.resize(buffer.size() * 2);
    }
}

Result<std::wstring> run_command(const std::filesystem::path& program) {
    const std::wstring& raw = program.native();
    // The shell's own test: it also takes \\server\share paths as absolute.
    if (raw.empty() || PathIsRelativeW(raw.c_str()))
        return fail("the program path is not absolute");
    // A quote cannot be part of a Windows file name; one here would end the
    // quoted path early and turn the rest into arguments.
    if (raw.find(L'"') != std::wstring::npos) return fail("the program path holds a quote");
    return L"\"" + raw + L"\"";
}

Result<void> RegistryAutostart::set_enabled(bool enabled) {
    const std::wstring name = value_name();
    if (!enabled) {
        HKEY key = nullptr;
        LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_SET_VALUE, &key);
        if (status == ERROR_FILE_NOT_FOUND) return {};
        if (status != ERROR_SUCCESS) return fail(system_message(static_cast<DWORD>(status)));
        status = RegDeleteValueW(key, name.c_str());
        RegCloseKey(key);
        // An absent value is already disabled.
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            return fail(system_message(static_cast<DWORD>(status)));
        return {};
    }

    auto program = program_ ? Result<std::filesystem::path>(*program_) : running_program();
    if (!program) return fail(program.error());
    auto command = run_command(*program);
    if (!command) return fail(command.error());
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return fail(system_message(static_cast<DWORD>(status)));
    const auto bytes = static_cast<DWORD>((command->size() + 1) * sizeof(wchar_t));
    status = RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(command->c_str()), bytes);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return fail(system_message(static_cast<DWORD>(status)));
    return {};
}

}  // namespace pelkora
