/*
 * Finds an installed WebView2 runtime, loads its client library and starts an environment from it.
 * find_webview2_runtime() questions a RuntimeProbe and yields a RuntimeInstall,
 * load_webview2_runtime() turns that into an entry point, and create_webview2_environment() calls
 * it. offer_webview2_download() is a separate step for a caller left without a runtime. Since the
 * lookup and the question to the user go through interfaces, both can run against substitutes.
 */
#include "platform/windows/webview2/webview2_runtime.hpp"

#include <shlobj.h>

#include <array>

#include "platform/windows/wide.hpp"

namespace pelkora {

namespace {

// The Evergreen runtime's stable channel.
constexpr std::wstring_view kClientsKey =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// The version is read from the Clients key above, the folder from this one.
constexpr std::wstring_view kClientStateKey =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr std::wstring_view kClientDll = L"EBWebView\\x64\\EmbeddedBrowserWebView.dll";

// Lets callers append a backslash without doubling it, however many slashes the path ended in.
std::wstring without_trailing_slash(std::wstring path) {
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

// The oldest runtime with the interfaces this program starts from (the
// first stable WebView2 release); the system's loader refuses older ones
// for the same reason.
constexpr std::array<unsigned long, 4> kMinimumVersion = {86, 0, 616, 0};

// "131.0.2903.70" as numbers; nothing for anything else.
std::optional<std::array<unsigned long, 4>> version_numbers(const std::wstring& text) {
    std::array<unsigned long, 4> parts{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The last part runs to the end of the text, so "1.2.3.4.5" leaves "4.5" there and fails
        // the digit test; with "1.2.3" the search for a third dot fails.
        const std::size_t end = i + 1 < parts.size() ? text.find(L'.', at) : text.size();
        // Nine digits keep a part at 999999999 or less, which fits the 32-bit unsigned long of
        // Windows.
        if (end == std::wstring::npos || end == at || end - at > 9) return std::nullopt;
        unsigned long value = 0;
        for (std::size_t j = at; j < end; ++j) {
            if (text[j] < L'0' || text[j] > L'9') return std::nullopt;
            value = value * 10 + static_cast<unsigned long>(text[j] - L'0');
        }
        parts[i] = value;
        at = end + 1;
    }
    return parts;
}

// An uninstalled runtime may leave its key behind with "0.0.0.0"; one too
// old to start our views counts as none, so that the user is offered a
// current one.
bool installed_version(const std::optional<std::wstring>& pv) {
    if (!pv) return false;
    const auto numbers = version_numbers(*pv);
    return numbers && *numbers >= kMinimumVersion;
}

// A registered version is not enough: the result names the first folder that really holds the
// client library. An updater entry that is empty or out of date therefore falls through to the
// default folder, which ends in the version, as in Application\131.0.2903.70.
std::optional<RuntimeInstall> find_in(RuntimeProbe& probe, InstallScope scope) {
    const auto pv = probe.registry_string(scope, kClientsKey, L"pv");
    if (!installed_version(pv)) return std::nullopt;
    // The updater names the version's folder; without that, the folder the
    // installer uses by default.
    std::array<std::optional<std::wstring>, 2> folders{
        probe.registry_string(scope, kClientStateKey, L"EBWebView"), std::nullopt};
    if (const auto root = probe.install_root(scope)) {
        folders[1] =
            without_trailing_slash(*root) + L"\\Microsoft\\EdgeWebView\\Application\\" + *pv;
    }
    for (const auto& folder : folders) {
        if (!folder || folder->empty()) continue;
        std::wstring dll = without_trailing_slash(*folder) + L"\\" + std::wstring(kClientDll);
        if (probe.file_exists(dll)) return RuntimeInstall{scope, *pv, std::move(dll)};
    }
    return std::nullopt;
}

HKEY root_of(InstallScope scope) {
    return scope == InstallScope::machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

}  // namespace

std::optional<std::wstring> RegistryRuntimeProbe::registry_string(InstallScope scope,
                                                                  std::wstring_view subkey,
                                                                  std::wstring_view value) {
    HKEY key = nullptr;
    const std::wstring sub(subkey);
    // The updater is a 32-bit program: its keys live in the 32-bit view.
    if (RegOpenKeyExW(root_of(scope), sub.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key) !=
        ERROR_SUCCESS)
        return std::nullopt;
    const std::wstring name(value);
    std::optional<std::wstring> result;
    DWORD type = 0;
    DWORD bytes = 0;
    // The first query fetches only type and size, so that other types and values above 64 KiB are
    // turned away before memory is set aside.
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && bytes <= 64 * 1024) {
        // The extra character covers an odd byte count: 7 bytes give 7 / 2 + 1 = 4 characters,
        // room for 8 bytes.
        std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD size = bytes;
        // size tells the call how much room there is, so a value that grew since the first query
        // fails here and does not overrun the buffer.
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type,
                             reinterpret_cast<BYTE*>(text.data()), &size) == ERROR_SUCCESS) {
            // Stored strings may or may not end in a terminator.
            text.resize(std::min<std::size_t>(size / sizeof(wchar_t), text.size()));
            while (!text.empty() && text.back() == L'\0') text.pop_back();
            result = std::move(text);
        }
    }
    RegCloseKey(key);
    return result;
}

std::optional<std::wstring> RegistryRuntimeProbe::install_root(InstallScope scope) {
    PWSTR path = nullptr;
    const KNOWNFOLDERID& id =
        scope == InstallScope::machine ? FOLDERID_ProgramFilesX86 : FOLDERID_LocalAppData;
    std::optional<std::wstring> result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path) result = std::wstring(path);
    // The shell wants this freed whether or not the call succeeded; a null pointer is fine.
    CoTaskMemFree(path);
    return result;
}

std::optional<std::wstring> RegistryRuntimeProbe::environment_variable(const wchar_t* name) {
    // This size counts the terminator, while written below does not: "abc" gives 4, then 3. If the
    // variable grew in between, the second call returns the size it needs, which is at least the
    // old one, and the variable counts as unset. So does an empty one, where written is 0.
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD written = GetEnvironmentVariableW(name, value.data(), size);
    if (written == 0 || written >= size) return std::nullopt;
    value.resize(written);
    return value;
}

bool RegistryRuntimeProbe::file_exists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A directory of that name does not count as the file.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<RuntimeInstall> find_webview2_runtime(RuntimeProbe& probe) {
    // No version is read or compared for a named folder. The version field carries the folder's
    // text, which load_webview2_runtime() shows if the entry point is missing. An empty variable
    // goes on to the installed runtimes.
    if (auto fixed = probe.environment_variable(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
        fixed && !fixed->empty()) {
        std::wstring dll = without_trailing_slash(*fixed) + L"\\" + std::wstring(kClientDll);
        if (!probe.file_exists(dll)) return std::nullopt;
        return RuntimeInstall{InstallScope::user, *fixed, std::move(dll)};
    }
    if (auto machine = find_in(probe, InstallScope::machine)) return machine;
    return find_in(probe, InstallScope::user);
}

Result<WebView2EntryPoint> load_webview2_runtime(const RuntimeInstall& runtime) {
    // Altered search path: the client library's own dependencies sit beside it.
    HMODULE library =
        LoadLibraryExW(runtime.client_dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library) {
        return fail("cannot load the WebView2 runtime (" + win::narrow(runtime.client_dll) +
                    "): error " + std::to_string(GetLastError()));
    }
    auto entry = reinterpret_cast<WebView2EntryPoint>(reinterpret_cast<void*>(
        GetProcAddress(library, "CreateWebViewEnvironmentWithOptionsInternal")));
    if (!entry) {
        // Only this failure path unloads the library. On success the handle is let go without
        // FreeLibrary, because the returned pointer leads into the library's code.
        FreeLibrary(library);
        return fail("the WebView2 runtime " + win::narrow(runtime.version) +
                    " has no environment entry point");
    }
    return entry;
}

Result<void> create_webview2_environment(
    WebView2EntryPoint entry, const std::wstring& user_data_folder,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    // Success means only that the start was accepted; the environment itself, or a later failure,
    // reaches done.
    const HRESULT hr = entry(true, 0, user_data_folder.c_str(), nullptr, done);
    if (FAILED(hr)) {
        // The code is printed as a signed decimal, so 0x80004005 reads -2147467259.
        return fail("the WebView2 runtime refused to start: HRESULT " +
                    std::to_string(static_cast<long>(hr)));
    }
    return {};
}

// Blocks until the user answers. It has no owner window, so it works before the program has one.
// Any result but IDYES, including the 0 of a box that could not be shown, counts as no.
bool MessageBoxPrompt::ask(const std::wstring& title, const std::wstring& text) {
    return MessageBoxW(nullptr, text.c_str(), title.c_str(),
                       MB_YESNO | MB_ICONWARNING | MB_SETFOREGROUND) == IDYES;
}

void offer_webview2_download(YesNoPrompt& prompt, UrlOpener& urls) {
    const std::wstring title = win::widen("Pelkora");
    const std::wstring text = win::widen(
        "Pelkorai reikalinga Microsoft Edge WebView2 vykdymo aplinka, bet šiame kompiuteryje jos "
        "nėra. "
        "Be jos Pelkora negali parodyti savo langų.\n\n"
        "Atidaryti WebView2 atsisiuntimo puslapį?");
    // The opener's result is dropped, so the caller learns neither the answer nor whether the page
    // opened.
    if (prompt.ask(title, text)) (void)urls.open(kWebView2DownloadPage);
}

}  // namespace pelkora
