// Puts, reads or checks the stored API key's credential from outside the
// program, as another process would: key_probe put|has
#include <windows.h>
#include <shellapi.h>
#include <wincred.h>

#include <cwchar>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc != 2) return 2;
    wchar_t target[] = L"Pelkora/gemini-api-key";
    if (std::wcscmp(argv[1], L"put") == 0) {
        char secret[] = "AIzaProbeKeyForTheInstallerCheck0000000";
        CREDENTIALW cred{};
        cred.Type = CRED_TYPE_GENERIC;
        cred.TargetName = target;
        cred.CredentialBlobSize = sizeof secret - 1;
        cred.CredentialBlob = reinterpret_cast<BYTE*>(secret);
        cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
        cred.UserName = const_cast<wchar_t*>(L"Pelkora");
        return CredWriteW(&cred, 0) ? 0 : 1;
    }
    if (std::wcscmp(argv[1], L"has") == 0) {
        PCREDENTIALW found = nullptr;
        if (!CredReadW(target, CRED_TYPE_GENERIC, 0, &found)) return 1;
        CredFree(found);
        return 0;
    }
    return 2;
}
