/*
 * Connects a built App to the command dispatcher, an HTTP client and, if given, a history store,
 * then runs set-up and returns its result. The transport is kept in the runtime because the client
 * is built on a reference to it, so it must outlive the client.
 */
#include "commands/desktop_start.hpp"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <span>

#include "app/setup.hpp"
#include "commands/dispatch.hpp"
#include "gemini/client.hpp"
#include "platform/assets.hpp"
#include "platform/paths.hpp"

namespace pelkora {

namespace {

std::span<const std::uint8_t> tray_icon() {
    const auto icon = find_embedded_asset("tray.png");
    return icon ? icon->bytes : std::span<const std::uint8_t>{};
}

}  // namespace

Result<void> start_desktop_app(AppRuntime& runtime, const MakeTransport& make_transport,
                               MakeHistoryFiles make_history) {
    App& app = *runtime.app;
    // Installed before set-up, so an early command still gets an answer: handle_command rejects it
    // while app.state is empty. The handler holds a reference, so the App must stay in place.
    app.platform.shell.set_command_handler(
        [&app](CommandCall call, std::unique_ptr<CommandReply> reply) {
            handle_command(app, std::move(call), std::move(reply));
        });
    SetupInputs in{
        [] { return config_dir(); },
        [&]() -> Result<std::shared_ptr<GeminiClient>> {
            try {
                runtime.transport = make_transport();
            } catch (const std::exception& e) {
                return fail(e.what());
            }
            return std::make_shared<GeminiClient>(*runtime.transport, api_base());
        },
        tray_icon(),
        std::cerr,
    };
    // Without a factory, in.history_files is left as it is.
    if (make_history)
        in.history_files = [make_history =
                                std::move(make_history)]() -> std::unique_ptr<HistoryFiles> {
            const auto dir = data_dir();
            if (!dir) {
                std::cerr << "pelkora: no history is kept: " << dir.error().message << std::endl;
                return nullptr;
            }
            return make_history(history_path(*dir));
        };
    return setup_app(app, in);
}

void end_desktop_process(int code) {
    std::cout.flush();
    std::cerr.flush();
    // _Exit runs no static destructors or atexit handlers and need not flush streams, so both
    // flushes must come first.
    std::_Exit(code);
}

}  // namespace pelkora
