// Finding the installed WebView2 runtime, against a fake registry and file
// system and, once, against the real registry of the test's Wine prefix.

#include "platform/windows/webview2/webview2_runtime.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

#include "fakes/fake_platform.hpp"
#include "platform/windows/webview2/webview2_view.hpp"

namespace pelkora {
namespace {

// Tests how an installed WebView2 runtime is found and what happens when there is none or it will
// not load. Most tests fill an in-memory probe with registry values, folder roots and file names,
// pass it to the lookup and compare the scope, version and library path that come back. Starting a
// view is tested on the same probe, with a prompt that gives a preset answer and a recorder of
// opened addresses. The last test writes real keys under the current user and a file in the temp
// directory, so it must remove both when it is done.
const std::wstring kClients =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::wstring kClientState =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::wstring kMachineRoot = L"C:\\Program Files (x86)";
const std::wstring kUserRoot = L"C:\\Users\\ona\\AppData\\Local";

// The folder must come without a trailing backslash. Paths are compared as plain text in the fake,
// so a doubled separator would name a different file.
std::wstring dll_in(const std::wstring& folder) {
    return folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}
// For the machine root and 131.0.2903.70 this gives C:\Program Files
// (x86)\Microsoft\EdgeWebView\Application\131.0.2903.70, the folder expected when the updater has
// recorded none.
std::wstring default_folder(const std::wstring& root, const std::wstring& version) {
    return root + L"\\Microsoft\\EdgeWebView\\Application\\" + version;
}

// Keys and paths match exactly here, letter case included, while the Windows registry and file
// system ignore case. Expected values must therefore be spelled just as the lookup builds them.
class FakeProbe final : public RuntimeProbe {
public:
    std::optional<std::wstring> registry_string(InstallScope scope, std::wstring_view subkey,
                                                std::wstring_view value) override {
        // A value that was never set gives nullopt, while one set to an empty string is returned
        // as empty. The table relies on the difference in its empty version row.
        const auto it = values.find({scope, std::wstring(subkey), std::wstring(value)});
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::wstring> install_root(InstallScope scope) override {
        return scope == InstallScope::machine ? machine_root : user_root;
    }
    bool file_exists(const std::wstring& path) override { return files.count(path) > 0; }
    std::optional<std::wstring> environment_variable(const wchar_t* name) override {
        // Other variable names read as unset, so a lookup that asked for a different name would
        // fail the row where the fixed runtime wins.
        if (std::wstring_view(name) != L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER") return std::nullopt;
        return fixed_folder;
    }

    // The scope is part of the key, so the machine and the user can hold different versions under
    // the same subkey.
    std::map<std::tuple<InstallScope, std::wstring, std::wstring>, std::wstring> values;
    // Set to nullopt, this plays a system whose Program Files folder cannot be determined.
    std::optional<std::wstring> machine_root = kMachineRoot;
    std::optional<std::wstring> user_root = kUserRoot;
    std::set<std::wstring> files;
    // nullopt means the variable is not set and an empty string means it is set to nothing. In
    // both cases the lookup has to go on to the registry.
    std::optional<std::wstring> fixed_folder;
};

// The registry side and the file side are independent, so a row can describe a registered version
// whose library is gone, or an updater folder that no longer exists.
struct Install {
    InstallScope scope;
    std::wstring pv;
    std::optional<std::wstring> updater_folder;  // ClientState's EBWebView value
    std::optional<std::wstring> dll;             // the client library on disk
};

// Rows fill these fields by position, so a new field belongs at the end with a default, or the
// existing rows shift. An empty scope means that nothing may be found, and the version and dll are
// then not compared.
struct LookupCase {
    const char* name;
    std::vector<Install> installs;
    std::optional<std::wstring> machine_root = kMachineRoot;
    // Expected
    std::optional<InstallScope> scope;
    // For a fixed runtime this is the folder text exactly as the variable holds it, trailing
    // backslash included.
    std::wstring version;
    std::wstring dll;
    // WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, and whether its library is there.
    std::optional<std::wstring> fixed_folder = std::nullopt;
    bool fixed_dll = false;
};

TEST(WebView2Runtime, TheLookupPrefersTheMachineAndNeedsTheClientLibraryOnDisk) {
    const std::wstring machine_dll = dll_in(default_folder(kMachineRoot, L"131.0.2903.70"));
    const std::wstring user_dll = dll_in(default_folder(kUserRoot, L"130.0.2849.80"));
    // Lies outside both default roots, so a lookup can arrive here only through the updater's
    // recorded folder.
    const std::wstring moved = L"D:\\EdgeWebView\\131.0.2903.70";
    // In the trailing slash row the updater's value ends in a backslash but the expected path has
    // a single separator, so the lookup must trim it. The row with 131.x.2903.70 does have its
    // library in the matching default folder, which leaves the malformed version as the reason for
    // finding nothing.
    const std::vector<LookupCase> cases = {
        {"per-machine, default folder",
         {{InstallScope::machine, L"131.0.2903.70", std::nullopt, machine_dll}},
         kMachineRoot,
         InstallScope::machine,
         L"131.0.2903.70",
         machine_dll},
        {"per-user, default folder",
         {{InstallScope::user, L"130.0.2849.80", std::nullopt, user_dll}},
         kMachineRoot,
         InstallScope::user,
         L"130.0.2849.80",
         user_dll},
        {"both: the machine's wins",
         {{InstallScope::user, L"130.0.2849.80", std::nullopt, user_dll},
          {InstallScope::machine, L"131.0.2903.70", std::nullopt, machine_dll}},
         kMachineRoot,
         InstallScope::machine,
         L"131.0.2903.70",
         machine_dll},
        {"the updater's folder, with a trailing slash",
         {{InstallScope::machine, L"131.0.2903.70", moved + L"\\", dll_in(moved)}},
         kMachineRoot,
         InstallScope::machine,
         L"131.0.2903.70",
         dll_in(moved)},
        {"the updater's folder is stale: the default one serves",
         {{InstallScope::machine, L"131.0.2903.70", L"D:\\gone", machine_dll}},
         kMachineRoot,
         InstallScope::machine,
         L"131.0.2903.70",
         machine_dll},
        {"uninstalled machine copy (0.0.0.0) falls through to the user's",
         {{InstallScope::machine, L"0.0.0.0", std::nullopt, machine_dll},
          {InstallScope::user, L"130.0.2849.80", std::nullopt, user_dll}},
         kMachineRoot,
         InstallScope::user,
         L"130.0.2849.80",
         user_dll},
        {"a version in the registry but no library on disk",
         {{InstallScope::machine, L"131.0.2903.70", std::nullopt, std::nullopt},
          {InstallScope::user, L"130.0.2849.80", std::nullopt, user_dll}},
         kMachineRoot,
         InstallScope::user,
         L"130.0.2849.80",
         user_dll},
        {"an empty version",
         {{InstallScope::user, L"", std::nullopt, user_dll}},
         kMachineRoot,
         std::nullopt,
         L"",
         L""},
        {"no Program Files folder and no updater folder",
         {{InstallScope::machine, L"131.0.2903.70", std::nullopt, machine_dll}},
         std::nullopt,
         std::nullopt,
         L"",
         L""},
        {"nothing installed", {}, kMachineRoot, std::nullopt, L"", L""},
        {"a machine copy older than the views need: the user's serves",
         {{InstallScope::machine, L"85.0.564.44", std::nullopt, machine_dll},
          {InstallScope::user, L"130.0.2849.80", std::nullopt, user_dll}},
         kMachineRoot,
         InstallScope::user,
         L"130.0.2849.80",
         user_dll},
        {"the oldest usable version",
         {{InstallScope::user, L"86.0.616.0", std::nullopt,
           dll_in(default_folder(kUserRoot, L"86.0.616.0"))}},
         kMachineRoot,
         InstallScope::user,
         L"86.0.616.0",
         dll_in(default_folder(kUserRoot, L"86.0.616.0"))},
        {"a version that is no version",
         {{InstallScope::user, L"131.x.2903.70", std::nullopt,
           dll_in(default_folder(kUserRoot, L"131.x.2903.70"))}},
         kMachineRoot,
         std::nullopt,
         L"",
         L""},
        {"a fixed runtime named in the environment wins",
         {{InstallScope::machine, L"131.0.2903.70", std::nullopt, machine_dll}},
         kMachineRoot,
         InstallScope::user,
         L"D:\\Fixed\\",
         dll_in(L"D:\\Fixed"),
         L"D:\\Fixed\\",
         true},
        {"a named folder without the library finds nothing, as the system's loader",
         {{InstallScope::machine, L"131.0.2903.70", std::nullopt, machine_dll}},
         kMachineRoot,
         std::nullopt,
         L"",
         L"",
         L"D:\\Fixed",
         false},
        {"an empty variable is no folder",
         {{InstallScope::machine, L"131.0.2903.70", std::nullopt, machine_dll}},
         kMachineRoot,
         InstallScope::machine,
         L"131.0.2903.70",
         machine_dll,
         L"",
         false},
    };
    for (const auto& c : cases) {
        // A new probe for each row keeps one row's values and files out of the next.
        FakeProbe probe;
        probe.machine_root = c.machine_root;
        probe.fixed_folder = c.fixed_folder;
        // The library goes under D:\Fixed whatever the row's folder says, so a row that sets
        // fixed_dll has to name that folder, with or without the trailing backslash.
        if (c.fixed_folder && c.fixed_dll) probe.files.insert(dll_in(L"D:\\Fixed"));
        for (const auto& install : c.installs) {
            probe.values[{install.scope, kClients, L"pv"}] = install.pv;
            if (install.updater_folder)
                probe.values[{install.scope, kClientState, L"EBWebView"}] = *install.updater_folder;
            if (install.dll) probe.files.insert(*install.dll);
        }
        const auto found = find_webview2_runtime(probe);
        // This must be an ASSERT, because the lines below dereference both optionals. It ends the
        // test at the first row that disagrees, while the EXPECT checks let later rows run.
        ASSERT_EQ(found.has_value(), c.scope.has_value()) << c.name;
        if (!found) continue;
        EXPECT_EQ(found->scope, *c.scope) << c.name;
        EXPECT_EQ(found->version, c.version) << c.name;
        EXPECT_EQ(found->client_dll, c.dll) << c.name;
    }
}

// Keeps the last title and text and counts the questions, so a test can tell a single question
// from a repeated or missing one.
class Prompt final : public YesNoPrompt {
public:
    explicit Prompt(bool answer) : answer_(answer) {}
    bool ask(const std::wstring& t, const std::wstring& x) override {
        title = t;
        text = x;
        ++asked;
        return answer_;
    }
    std::wstring title;
    std::wstring text;
    int asked = 0;

private:
    bool answer_;
};

TEST(WebView2Runtime, WithoutTheRuntimeTheUserIsOfferedItsDownloadPage) {
    for (const bool yes : {true, false}) {
        Prompt prompt(yes);
        test::FakeUrls urls;
        offer_webview2_download(prompt, urls);
        EXPECT_EQ(prompt.asked, 1);
        EXPECT_EQ(prompt.title, L"Pelkora");
        EXPECT_NE(prompt.text.find(L"WebView2"), std::wstring::npos);
        // Matching fragments lets the rest of the wording change without breaking the test.
        EXPECT_NE(prompt.text.find(L"atsisiuntimo puslapį?"),
                  std::wstring::npos);  // the question, in Lithuanian
        if (yes) {
            // Comparing the whole list also catches a page that is opened twice.
            EXPECT_EQ(urls.opened, std::vector<std::string>{
                                       "https://developer.microsoft.com/microsoft-edge/webview2/"});
        } else {
            EXPECT_TRUE(urls.opened.empty());
        }
    }
}

TEST(WebView2Runtime, StartingWithoutARuntimeOffersItAndFails) {
    FakeProbe probe;
    Prompt prompt(true);
    test::FakeUrls urls;
    // Both starts below are expected to fail, so a callback with nothing to return is enough.
    WebView2Environment environment([](std::string_view) { return std::nullopt; });
    const auto started = start_webview2(environment, probe, prompt, urls, L"C:\\data");
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().message, "the WebView2 runtime is not installed");
    EXPECT_EQ(prompt.asked, 1);
    EXPECT_EQ(urls.opened.size(), 1u);

    // A runtime found but broken fails on its own, without the offer.
    const std::wstring dll = dll_in(default_folder(kUserRoot, L"130.0.2849.80"));
    // The same probe and environment are used again, so the first failed start must not prevent a
    // second attempt.
    probe.values[{InstallScope::user, kClients, L"pv"}] = L"130.0.2849.80";
    probe.files.insert(dll);  // known to the fake only: loading it fails
    // A separate prompt starts its count at zero, which shows that this second start asked
    // nothing.
    Prompt unused(true);
    const auto broken = start_webview2(environment, probe, unused, urls, L"C:\\data");
    ASSERT_FALSE(broken.ok());
    EXPECT_NE(broken.error().message.find("cannot load the WebView2 runtime"), std::string::npos);
    EXPECT_EQ(unused.asked, 0);
}

// The real probe reads what an installer writes: the 32-bit registry view of
// the current user, and a library file. Wine ships no runtime of its own.
TEST(WebView2Runtime, TheRegistryProbeFindsAPerUserInstall) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / "pelkora-webview2-test" / "131.0.2903.70";
    fs::create_directories(folder / "EBWebView" / "x64");
    {
        // The stream is a temporary, so the file is written and closed by the end of the
        // statement, before anything tries to load it.
        std::ofstream(folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll")
            << "not a library";
    }

    // A failed ASSERT in here returns from the lambda alone; the test is marked as failed but its
    // body carries on.
    auto write = [](const std::wstring& subkey, const wchar_t* name, const std::wstring& value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0,
                                  KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size is in bytes and includes the terminating null: 131.0.2903.70 has 13 characters,
        // so 14 times 2 gives 28.
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    };
    RegistryRuntimeProbe probe;
    const bool machine_has_one =
        probe.registry_string(InstallScope::machine, kClients, L"pv").has_value();
    if (machine_has_one) GTEST_SKIP() << "this prefix has a per-machine runtime";
    // Checked before the writes, so that the later find can be credited to them.
    EXPECT_FALSE(find_webview2_runtime(probe).has_value());

    write(kClients, L"pv", L"131.0.2903.70");
    write(kClientState, L"EBWebView", folder.wstring());
    const auto found = find_webview2_runtime(probe);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->scope, InstallScope::user);
    EXPECT_EQ(found->version, L"131.0.2903.70");
    // Compares the files themselves rather than the path text, so differences in spelling do not
    // matter. Both paths must exist.
    EXPECT_TRUE(fs::equivalent(found->client_dll,
                               folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll"));

    // A file that is no library is a clear failure, not a crash.
    const auto started = load_webview2_runtime(*found);
    ASSERT_FALSE(started.ok());
    EXPECT_NE(started.error().message.find("cannot load the WebView2 runtime"), std::string::npos);

    // The deletion must name the same 32-bit view as the writes. Keys left behind would make the
    // next run find a version before it has written one.
    RegDeleteKeyExW(HKEY_CURRENT_USER, kClients.c_str(), KEY_WOW64_32KEY, 0);
    RegDeleteKeyExW(HKEY_CURRENT_USER, kClientState.c_str(), KEY_WOW64_32KEY, 0);
    // The parent is removed, because the folder itself is just the version directory inside it.
    fs::remove_all(folder.parent_path());
}

}  // namespace
}  // namespace pelkora
