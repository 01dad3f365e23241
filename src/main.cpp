// Pelkora on the Linux desktop: builds the platform objects once, in the
// order the program needs them, and hands them to the application.

#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>

#include "app/app_state.hpp"
#include "app/setup.hpp"
#include "commands/dispatch.hpp"
#include "gemini/client.hpp"
#include "gemini/curl/curl_transport.hpp"
#include "platform/assets.hpp"
#include "platform/linux/desktop_app.hpp"
#include "platform/linux/gio_url_opener.hpp"
#include "platform/linux/gtk_window_shell.hpp"
#include "platform/linux/secret_store.hpp"
#include "platform/linux/tray_select.hpp"
#include "platform/linux/x11_hotkeys.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "platform/paths.hpp"
#include "runner/task_pool.hpp"

namespace pelkora {
namespace {

std::span<const std::uint8_t> tray_icon() {
    const auto icon = find_embedded_asset("tray.png");
    return icon ? icon->bytes : std::span<const std::uint8_t>{};
}

// Everything that lives as long as the event loop.
struct Desktop {
    GioUrlOpener urls;
    std::unique_ptr<X11HotkeyFacility> hotkeys;
    XdgAutostart autostart;
    SecretServiceStore credentials;
    std::unique_ptr<GtkWindowShell> shell;
    std::unique_ptr<DesktopTray> tray = std::make_unique<DesktopTray>();
    TaskPool tasks{4};
    std::unique_ptr<CurlTransport> transport;
    std::optional<App> app;
};

bool start(DesktopApp& desktop_app, Desktop& d) {
    auto hotkeys = X11HotkeyFacility::create();
    if (!hotkeys) {
        std::cerr << "pelkora: " << hotkeys.error().message << std::endl;
        return false;
    }
    d.hotkeys = std::move(*hotkeys);
    d.shell = std::make_unique<GtkWindowShell>(desktop_app.loop(), find_embedded_asset);
    d.app.emplace(Platform{desktop_app.loop(), *d.shell, *d.tray, *d.hotkeys, d.autostart, d.urls,
                           d.credentials, d.tasks});
    App& app = *d.app;
    d.shell->set_command_handler([&app](CommandCall call, std::unique_ptr<CommandReply> reply) {
        handle_command(app, std::move(call), std::move(reply));
    });

    SetupInputs in{
        [] { return config_dir(); },
        [&d]() -> Result<std::shared_ptr<GeminiClient>> {
            try {
                d.transport = std::make_unique<CurlTransport>();
            } catch (const std::exception& e) {
                return fail(e.what());
            }
            return std::make_shared<GeminiClient>(*d.transport, api_base());
        },
        tray_icon(),
        std::cerr,
    };
    if (auto r = setup_app(app, in); !r) {
        std::cerr << "pelkora: " << r.error().message << std::endl;
        return false;
    }
    return true;
}

int run_app(int argc, char** argv) {
    DesktopApp desktop_app;
    Desktop d;
    DesktopHooks hooks;
    hooks.start = [&] { return start(desktop_app, d); };
    hooks.second_launch = [&] {
        if (d.app) on_second_launch(*d.app);
    };
    const int code = desktop_app.run(argc, argv, std::move(hooks));
    // Runs and key checks still in flight are not awaited: nothing is saved at
    // exit. Only the tray's own files are cleaned up before the process ends.
    d.tray.reset();
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(code);
}

}  // namespace
}  // namespace pelkora

int main(int argc, char** argv) { return pelkora::run_app(argc, argv); }
