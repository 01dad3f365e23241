#pragma once
// The installed WebView2 runtime, found and started without the SDK's loader
// library: the program ships as one executable, and the SDK's static loader
// is built for MSVC only.

#include <optional>
#include <string>
#include <string_view>

#include "platform/url_opener.hpp"
#include "platform/windows/webview2/webview2_sdk.hpp"
#include "util/result.hpp"

namespace pelkora {

enum class InstallScope { machine, user };

// What the lookup reads; the real one is the registry and the file system.
class RuntimeProbe {
public:
    virtual ~RuntimeProbe() = default;
    // A string value under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER (32-bit view).
    virtual std::optional<std::wstring> registry_string(InstallScope scope,
                                                        std::wstring_view subkey,
                                                        std::wstring_view value) = 0;
    // The folder a default installation lives under: Program Files (x86) for
    // the machine, the local application data folder for the user.
    virtual std::optional<std::wstring> install_root(InstallScope scope) = 0;
    virtual bool file_exists(const std::wstring& path) = 0;
    virtual std::optional<std::wstring> environment_variable(const wchar_t* name) = 0;
};

class RegistryRuntimeProbe final : public RuntimeProbe {
public:
    std::optional<std::wstring> registry_string(InstallScope scope, std::wstring_view subkey,
                                                std::wstring_view value) override;
    std::optional<std::wstring> install_root(InstallScope scope) override;
    bool file_exists(const std::wstring& path) override;
    std::optional<std::wstring> environment_variable(const wchar_t* name) override;
};

struct RuntimeInstall {
    InstallScope scope = InstallScope::machine;
    std::wstring version;     // "131.0.2903.70"
    std::wstring client_dll;  // ...\<version>\EBWebView\x64\EmbeddedBrowserWebView.dll
};

// A fixed-version runtime named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, else
// the Evergreen runtime, per-machine before per-user, as the system's own
// loader prefers it; nothing when neither is installed. Like that loader, a
// named folder without the client library finds nothing.
std::optional<RuntimeInstall> find_webview2_runtime(RuntimeProbe& probe);

// The runtime's own environment factory, which the SDK's loader calls too:
// (check for a running instance, runtime kind 0 = installed, user data
// folder, options, completion).
using WebView2EntryPoint = HRESULT(STDMETHODCALLTYPE*)(
    bool, int, PCWSTR, IUnknown*, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// Loads the runtime's client library, which then stays loaded for the life of
// the process.
Result<WebView2EntryPoint> load_webview2_runtime(const RuntimeInstall& runtime);

// Asks for an environment whose data lives in `user_data_folder`; `done` is
// called later on this thread's message loop.
Result<void> create_webview2_environment(
    WebView2EntryPoint entry, const std::wstring& user_data_folder,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

inline constexpr const char* kWebView2DownloadPage =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

// Asks the user a yes/no question; the real one is a message box.
class YesNoPrompt {
public:
    virtual ~YesNoPrompt() = default;
    virtual bool ask(const std::wstring& title, const std::wstring& text) = 0;
};

class MessageBoxPrompt final : public YesNoPrompt {
public:
    bool ask(const std::wstring& title, const std::wstring& text) override;
};

// Tells the user the runtime is missing and opens its download page if they
// agree. The program cannot show its windows without it.
void offer_webview2_download(YesNoPrompt& prompt, UrlOpener& urls);

}  // namespace pelkora
