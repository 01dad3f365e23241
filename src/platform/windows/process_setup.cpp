#include "platform/windows/process_setup.hpp"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>

#include "platform/paths.hpp"
#include "platform/windows/messages.hpp"

namespace pelkora::win {

Result<void> prepare_ui_process() {
    // Windows 10 1703 and later, so looked up: a static import would keep
    // the program from loading at all on older systems, which keep the
    // manifest's awareness.
    using SetAwareness = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
        if (auto set = reinterpret_cast<SetAwareness>(
                reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext"))))
            set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    }
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) return fail(system_message(static_cast<DWORD>(hr)));
    return {};
}

void attach_parent_console() {
    // Fails when the parent has no console, and the streams then stay as they were.
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
    SetConsoleOutputCP(CP_UTF8);
}

Result<std::filesystem::path> web_view_data_folder() {
    PWSTR local = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local);
    if (FAILED(hr)) {
        CoTaskMemFree(local);
        return fail(system_message(static_cast<DWORD>(hr)));
    }
    // The path copies the string, so the shell's buffer can be freed right after.
    std::filesystem::path folder(local);
    CoTaskMemFree(local);
    return folder / APP_ID / "WebView2";
}

}  // namespace pelkora::win
