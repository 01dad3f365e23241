// Pelkora on Windows: builds the platform objects once, in the order the
// program needs them, and hands them to the application.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "app/app_state.hpp"
#include "app/launch_args.hpp"
#include "app/launch_request.hpp"
#include "app/tray_menu.hpp"
#include "commands/desktop_start.hpp"
#include "gemini/winhttp/winhttp_transport.hpp"
#include "history/sqlite/sqlite_history.hpp"
#include "platform/assets.hpp"
#include "platform/paths.hpp"
#include "platform/windows/clipboard/win32_clipboard.hpp"
#include "platform/windows/input/win32_focus.hpp"
#include "platform/windows/input/win32_hotkeys.hpp"
#include "platform/windows/input/win32_keyboard.hpp"
#include "platform/windows/process_setup.hpp"
#include "platform/windows/screen/win32_region_picker.hpp"
#include "platform/windows/services/registry_autostart.hpp"
#include "platform/windows/services/registry_text_scale.hpp"
#include "platform/windows/services/shell_url_opener.hpp"
#include "platform/windows/services/single_instance.hpp"
#include "platform/windows/services/win_credentials.hpp"
#include "platform/windows/tray/win32_tray.hpp"
#include "platform/windows/webview2/webview2_runtime.hpp"
#include "platform/windows/webview2/webview2_shell.hpp"
#include "platform/windows/webview2/webview2_view.hpp"
#include "platform/windows/win32_event_loop.hpp"
#include "settings/settings_file.hpp"

namespace pelkora {
namespace {

// Everything that lives as long as the event loop.
struct Desktop {
    std::unique_ptr<Win32EventLoop> loop;
    ShellUrlOpener urls;
    std::unique_ptr<Win32Hotkeys> hotkeys;
    Win32Keyboard keyboard;
    std::unique_ptr<Win32Clipboard> clipboard;
    Win32Focus focus;
    Win32RegionPicker region;
    RegistryAutostart autostart;
    WinCredentials credentials;
    RegistryTextScale text_scale;
    std::unique_ptr<WebView2Environment> web;
    std::unique_ptr<WebView2Shell> shell;
    std::unique_ptr<Win32Tray> tray = std::make_unique<Win32Tray>();
    AppRuntime run;
    // The installer asked us to quit before the program was up.
    bool quit_asked = false;
};

void report(std::string_view message) {
    std::cerr << "pelkora: " << message << std::endl;
}

bool start(Desktop& d, SingleInstance& instance) {
    auto loop = Win32EventLoop::create();
    if (!loop) return report(loop.error().message), false;
    d.loop = std::move(*loop);
    auto hotkeys = Win32Hotkeys::create();
    if (!hotkeys) return report(hotkeys.error().message), false;
    d.hotkeys = std::move(*hotkeys);
    auto clipboard = Win32Clipboard::create();
    if (!clipboard) return report(clipboard.error().message), false;
    d.clipboard = std::move(*clipboard);

    // Listening first: the question about a missing web view runtime below
    // waits for the user, and an installer run meanwhile must still be able
    // to ask this copy to quit. The question's box passes the request on;
    // the quit ends it.
    if (auto r = instance.listen(
            [&d](unsigned request) {
                if (!d.run.app) return;  // still starting
                // Any program of the session can send any number: an unknown one does nothing.
                App& app = *d.run.app;
                const auto own =
                    app.state ? app.state->settings().own_modes : std::vector<OwnMode>{};
                if (const auto launch = launch_from_request_code(request, own))
                    on_launch_request(app, *launch);
            },
            // The installer, before it replaces or removes our files.
            [&d] {
                if (d.run.app) return quit_app(*d.run.app);
                d.quit_asked = true;
                PostQuitMessage(0);
            });
        !r)
        report(r.error().message);  // later launches cannot reach us; this one still runs

    // Without the web view runtime no window could show anything; the user
    // has been offered its download page.
    auto data = win::web_view_data_folder();
    if (!data) return report(data.error().message), false;
    d.web =
        std::make_unique<WebView2Environment>(find_embedded_asset, [](const std::wstring& text) {
            MessageBoxW(nullptr, text.c_str(), L"Pelkora", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
        });
    RegistryRuntimeProbe probe;
    MessageBoxPrompt prompt;
    if (auto r = start_webview2(*d.web, probe, prompt, d.urls, data->wstring()); !r)
        return d.quit_asked ? false : (report(r.error().message), false);
    if (d.quit_asked) return false;
    d.shell = std::make_unique<WebView2Shell>(*d.loop, d.web->factory());

    AppRuntime& run = d.run;
    run.app.emplace(Platform{*d.loop, *d.shell, *d.tray, *d.hotkeys, d.autostart, d.urls,
                             d.credentials, d.keyboard, *d.clipboard, d.focus, run.clock, run.tasks,
                             run.blocking, run.workers, d.region, d.text_scale});
    const auto winhttp = [] { return std::make_unique<WinHttpTransport>(); };
    const auto history = [](std::filesystem::path path) -> std::unique_ptr<HistoryFiles> {
        return std::make_unique<SqliteHistoryFiles>(std::move(path));
    };
    if (auto r = start_desktop_app(run, winhttp, history); !r)
        return report(r.error().message), false;
    return true;
}

// Only a --run of an own mode reads the settings, and leaves them as they are.
std::vector<OwnMode> own_modes_on_file() {
    const auto dir = config_dir();
    return dir ? peek_settings(settings_path(*dir)).own_modes : std::vector<OwnMode>{};
}

int run_app(int argc, char** argv) {
    // Help and version are answered in the console the program was started
    // from, before any window exists.
    const auto answered = answer_command_line(argc, argv, stdout, stderr,
                                              win::attach_parent_console, own_modes_on_file);
    if (const int* code = std::get_if<int>(&answered)) return *code;
    const Launch launch = std::get<Launch>(answered);

    SingleInstance instance(APP_ID);
    if (!instance.first()) {
        if (auto r = instance.hand_over(std::chrono::seconds(5), launch_request_code(launch)); !r) {
            report(r.error().message);
            return launch.action == LaunchAction::run ? 0 : 1;
        }
        return 0;
    }
    // --run and --menu never start a copy: a shortcut pressed while the
    // program is not running says so.
    if (launch.action != LaunchAction::run) {
        report(launch_not_running_text());
        return 1;
    }
    if (auto r = win::prepare_ui_process(); !r) {
        report(r.error().message);
        return 1;
    }
    Desktop d;
    if (!start(d, instance)) return 1;
    const int code = d.loop->run();
    d.tray.reset();  // the icon goes with its window
    end_desktop_process(code);
}

}  // namespace
}  // namespace pelkora

int main(int argc, char** argv) {
    return pelkora::run_app(argc, argv);
}
