#include "platform/windows/input/elevation.hpp"

#include <windows.h>

namespace pelkora {

namespace {

std::optional<bool> token_elevation(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return std::nullopt;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool read =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) != FALSE;
    CloseHandle(token);
    if (!read) return std::nullopt;
    return elevation.TokenIsElevated != 0;
}

}  // namespace

bool paste_refused(const ElevationProbe& target, const ElevationProbe& us) {
    if (!target.opened) return true;
    return target.elevated.value_or(false) && !us.elevated.value_or(false);
}

ElevationProbe probe_elevation(std::uint32_t process_id) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
    if (process == nullptr) return {};
    ElevationProbe probe{true, token_elevation(process)};
    CloseHandle(process);
    return probe;
}

ElevationProbe probe_own_elevation() {
    // A pseudo handle: nothing to close.
    return {true, token_elevation(GetCurrentProcess())};
}

}  // namespace pelkora
