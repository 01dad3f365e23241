// Looks at the running Pelkora from outside, as the installer does:
//   instance_probe listening   waits (up to 20 s) for the instance window; 0 when it is there
//   instance_probe gone        waits (up to 20 s) until no pelkora.exe runs; 0 when none does
//   instance_probe count       exits with the number of pelkora.exe processes
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cwchar>

namespace {

int count_programs() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry))
        if (_wcsicmp(entry.szExeFile, L"pelkora.exe") == 0) ++count;
    CloseHandle(snapshot);
    return count;
}

bool listening() {
    return FindWindowExW(HWND_MESSAGE, nullptr, L"lt.pelkora.Pelkora.Instance", nullptr) != nullptr;
}

template <class Done>
int wait_for(Done done) {
    for (int i = 0; i < 200; ++i) {
        if (done()) return 0;
        Sleep(100);
    }
    return 1;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc != 2) return 100;
    if (std::wcscmp(argv[1], L"listening") == 0) return wait_for(listening);
    if (std::wcscmp(argv[1], L"gone") == 0) return wait_for([] { return count_programs() == 0; });
    if (std::wcscmp(argv[1], L"count") == 0) return count_programs();
    return 100;
}
