#include "platform/paths.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "platform/windows/messages.hpp"
#include "platform/windows/wide.hpp"

namespace pelkora {

// The roaming application data folder, %APPDATA%, as the shell knows it
// (the environment variable can be changed or missing).
Result<std::filesystem::path> config_dir() {
    wchar_t* base = nullptr;
    const HRESULT hr =
        SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &base);
    if (FAILED(hr) || base == nullptr) {
        if (base != nullptr) CoTaskMemFree(base);
        return fail("no per-user configuration directory: " +
                    system_message(static_cast<DWORD>(HRESULT_CODE(hr))));
    }
    std::filesystem::path dir(base);
    CoTaskMemFree(base);
    if (!dir.is_absolute()) return fail("the per-user configuration directory is not absolute");
    return dir / win::widen(APP_ID);
}

// The local (not roaming) application data folder, %LOCALAPPDATA%: the
// kept answers stay on this computer.
Result<std::filesystem::path> data_dir() {
    wchar_t* base = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &base);
    if (FAILED(hr) || base == nullptr) {
        if (base != nullptr) CoTaskMemFree(base);
        return fail("no per-user data directory: " +
                    system_message(static_cast<DWORD>(HRESULT_CODE(hr))));
    }
    std::filesystem::path dir(base);
    CoTaskMemFree(base);
    if (!dir.is_absolute()) return fail("the per-user data directory is not absolute");
    return dir / L"Pelkora";
}

}  // namespace pelkora
