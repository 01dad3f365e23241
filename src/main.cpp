// Pelkora on the Linux desktop: builds the platform objects once, in the
// order the program needs them, and hands them to the application.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "app/app_state.hpp"
#include "app/exit_clipboard.hpp"
#include "app/launch_args.hpp"
#include "app/launch_request.hpp"
#include "commands/desktop_start.hpp"
#include "gemini/curl/curl_transport.hpp"
#include "history/sqlite/sqlite_history.hpp"
#include "platform/assets.hpp"
#include "platform/linux/desktop_app.hpp"
#include "platform/linux/desktop_backends.hpp"
#include "platform/linux/gtk/gtk_window_shell.hpp"
#include "platform/linux/gtk/test_readout.hpp"
#include "platform/linux/gtk/web_engine_environment.hpp"
#include "platform/linux/services/desktop_text_scale.hpp"
#include "platform/linux/services/gio_url_opener.hpp"
#include "platform/linux/services/secret_store.hpp"
#include "platform/linux/services/xdg_autostart.hpp"
#include "platform/linux/session_kind.hpp"
#include "platform/linux/tray/tray_select.hpp"
#include "platform/paths.hpp"
#include "settings/settings_file.hpp"

namespace pelkora {
namespace {

// Everything that lives as long as the event loop.
struct Desktop {
    explicit Desktop(const OwnEnvironment& environment) : urls(environment) {}
    GioUrlOpener urls;
    DesktopBackends backends;
    XdgAutostart autostart;
    SecretServiceStore credentials;
    std::unique_ptr<GtkWindowShell> shell;
    std::unique_ptr<DesktopTextScale> text_scale;
    std::unique_ptr<TestReadout> readout;
    std::unique_ptr<DesktopTray> tray = std::make_unique<DesktopTray>();
    AppRuntime run;
};

bool start(DesktopApp& desktop_app, Desktop& d, const SessionFacts& session,
           const BackendChoice& backends) {
    DesktopBackends& b = d.backends;
    if (auto opened = open_desktop_backends(b, backends, desktop_app.loop(), std::cerr); !opened) {
        std::cerr << "pelkora: " << opened.error().message << std::endl;
        return false;
    }
    std::cerr << "pelkora: " << describe_backends(session, b.opened) << std::endl;
    d.shell = std::make_unique<GtkWindowShell>(desktop_app.loop(), find_embedded_asset);
    d.shell->set_pointer_readable(!b.opened.wayland);
    d.text_scale = std::make_unique<DesktopTextScale>(g_get_user_config_dir());
    d.readout = std::make_unique<TestReadout>(*d.shell);
    AppRuntime& run = d.run;
    run.app.emplace(Platform{desktop_app.loop(), *d.shell, *d.tray, *b.hotkeys, d.autostart, d.urls,
                             d.credentials, *b.keyboard, *b.clipboard, *b.focus, run.clock,
                             run.tasks, run.blocking, run.workers, *b.region, *d.text_scale,
                             b.global_hotkeys, b.wayland_programs_reached,
                             b.selection_without_keys});
    const auto curl = [] { return std::make_unique<CurlTransport>(); };
    const auto history = [](std::filesystem::path path) -> std::unique_ptr<HistoryFiles> {
        return std::make_unique<SqliteHistoryFiles>(std::move(path));
    };
    if (auto r = start_desktop_app(run, curl, history); !r) {
        std::cerr << "pelkora: " << r.error().message << std::endl;
        return false;
    }
    return true;
}

// --run and --menu go to the running instance and never start one: a
// desktop shortcut pressed while the program is not running says so.
int hand_over(const Launch& launch) {
    const auto handed = DesktopApp::hand_over(launch_request_line(launch));
    if (handed && *handed == HandOver::delivered) return 0;
    std::fprintf(stderr, "pelkora: %s\n",
                 handed ? launch_not_running_text().c_str() : handed.error().message.c_str());
    return 1;
}

// Only a --run of an own mode reads the settings, and leaves them as they are.
std::vector<OwnMode> own_modes_on_file() {
    const auto dir = config_dir();
    return dir ? peek_settings(settings_path(*dir)).own_modes : std::vector<OwnMode>{};
}

int run_app(int argc, char** argv) {
    // Help and version are answered before GTK, D-Bus or X11 are touched, so
    // they work in any terminal.
    const auto answered = answer_command_line(argc, argv, stdout, stderr, {}, own_modes_on_file);
    if (const int* code = std::get_if<int>(&answered)) return *code;
    if (const Launch& launch = std::get<Launch>(answered); launch.action != LaunchAction::run)
        return hand_over(launch);
    const SessionFacts session = read_session_facts();
    const SessionChoice choice = choose_backends(session);
    if (!choice.problem.empty()) {
        std::cerr << "pelkora: " << choice.problem << std::endl;
        return 1;
    }
    // Our windows stay on XWayland, where they can be placed near the
    // pointer and kept on top; GTK reads this when it starts.
    OwnEnvironment environment;
    if (choice.backends.wayland) environment.set("GDK_BACKEND", "x11", true);
    set_web_engine_environment(environment);

    DesktopApp desktop_app;
    Desktop d(environment);
    DesktopHooks hooks;
    hooks.start = [&] { return start(desktop_app, d, session, choice.backends); };
    hooks.second_launch = [&](std::string_view request) {
        if (d.run.app) on_launch_request_line(*d.run.app, request);
    };
    const int code = desktop_app.run(argc, argv, std::move(hooks));
    // Only the tray's own files are cleaned up before the process ends, a
    // capture or paste under way first gives the user's clipboard back, and
    // what we put on the clipboard is handed to a clipboard manager so that it
    // can still be pasted.
    d.tray.reset();
    // sway keeps run-time key bindings after their maker is gone.
    d.backends.hotkeys.reset();
    std::unique_lock<std::mutex> clipboard_closed;
    if (d.run.app && d.run.app->state)
        clipboard_closed =
            close_clipboard_for_exit(*d.run.app->state, std::chrono::milliseconds(3000));
    if (d.backends.store_clipboard_for_exit)
        d.backends.store_clipboard_for_exit(std::chrono::milliseconds(1000));
    end_desktop_process(code);
}

}  // namespace
}  // namespace pelkora

int main(int argc, char** argv) {
    return pelkora::run_app(argc, argv);
}
