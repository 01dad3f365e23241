// pelkora-cli: one mode run, the key and the model list from a terminal.
// The answer is the only thing written to standard output.

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.hpp"
#include "cli/history_commands.hpp"
#include "cli/input.hpp"
#include "cli/interrupt.hpp"
#include "cli/key_commands.hpp"
#include "cli/key_input.hpp"
#include "cli/run_mode.hpp"
#include "cli/system.hpp"
#include "gemini/client.hpp"
#include "gemini/errors.hpp"
#include "image/prepare.hpp"
#include "modes/instruction.hpp"
#include "modes/own_modes.hpp"
#include "openai/request.hpp"
#include "platform/paths.hpp"
#include "provider/choose.hpp"
#include "settings/file_ops.hpp"
#include "settings/settings_file.hpp"
#include "util/text.hpp"

namespace pelkora::cli {
namespace {

Settings load_cli_settings() {
    auto dir = config_dir();
    if (!dir) return default_settings();
    // Only the program's own start-up sets a damaged file aside.
    return peek_settings(settings_path(*dir));
}

// The history's stand-in for the selected text of a run on a picture.
constexpr std::string_view kPictureMarker = "[paveikslėlis]";

// A PNG or JPEG file of any size, scaled and encoded as a run's picture is.
Result<EncodedImage> read_picture(const std::string& path) {
    auto file = read_whole_file(std::filesystem::path(path));
    if (!file) return fail("failo „" + path + "“ perskaityti nepavyko");
    return prepare_image_file(*file);
}

// Standard input as text; a selection is always text, so stray bytes that
// are not UTF-8 become U+FFFD as a clipboard would decode them.
Result<std::string> read_input_text() {
    auto bytes = read_all(0);
    if (!bytes) return bytes;
    if (is_valid_utf8(*bytes)) return bytes;
    return to_valid_utf8(*bytes);
}

int mode_command(const ModeRun& run, InterruptWatcher& interrupts) {
    // The mode's own server, when it names one, as the program's runs do.
    const Settings settings = settings_for_mode(load_cli_settings(), run.mode);
    // A well-formed id is an own mode's only if the settings hold one.
    if (!find_run_mode(settings, run.mode, run.options)) {
        std::fprintf(stderr, "pelkora-cli: nežinomas režimas\n%s", usage_text().c_str());
        return kExitUsage;
    }
    std::shared_ptr<const EncodedImage> picture;
    Result<std::string> text = std::string();
    if (!run.image.empty()) {
        auto prepared = read_picture(run.image);
        if (!prepared) {
            print_error("Paveikslėlis netinka", prepared.error().message);
            return kExitFailed;
        }
        picture = std::make_shared<const EncodedImage>(std::move(*prepared));
    } else {
        text = read_input_text();
        if (!text) {
            std::fprintf(stderr, "pelkora-cli: %s\n", text.error().message.c_str());
            return kExitFailed;
        }
        // A hotkey reports an empty selection before it looks for the key.
        if (is_blank_selection(*text)) {
            print_nothing_selected();
            return kExitFailed;
        }
    }
    const auto made = make_request(run, *text, settings, picture);
    if (!made) {
        std::fprintf(stderr, "pelkora-cli: %s\n", made.error().message.c_str());
        return kExitUsage;
    }
    const GenerateRequest& request = *made;
    if (run.print_request) {
        const std::string body =
            is_gemini(settings) ? build_request_body(request) : build_chat_body(request);
        std::fwrite(body.data(), 1, body.size(), stdout);
        std::fflush(stdout);
        return kExitOk;
    }

    const auto store = make_key_store();
    // Another server may need no key; Gemini always does.
    const auto key =
        is_gemini(settings)
            ? store->read_api_key()
            : store->read_server_key(settings.provider.base_url).value_or(std::string());
    if (!key) {
        const GeminiError no_key{ErrorKind::no_key, {}};
        print_error(error_title(no_key.kind), error_message(no_key));
        return kExitFailed;
    }
    const auto transport = make_transport();
    const auto provider =
        choose_provider(settings.provider, std::make_shared<GeminiClient>(*transport, api_base()));
    RunRecord record;
    const int code = run_request(request, *key, *provider, interrupts, &record);
    // The picture is never written to disk: the history keeps a marker.
    keep_cli_run(settings, run, picture ? std::string(kPictureMarker) : *text, request, record);
    return code;
}

int key_command(const Command& command, InterruptWatcher& interrupts) {
    const auto store = make_key_store();
    const Settings settings = load_cli_settings();
    if (std::holds_alternative<ForgetKey>(command)) return forget_key_command(settings, *store);

    const auto transport = make_transport();
    const auto provider =
        choose_provider(settings.provider, std::make_shared<GeminiClient>(*transport, api_base()));
    if (std::holds_alternative<ListModels>(command))
        return list_models_command(settings, *provider, *store);

    auto input = read_key_input(interrupts);
    if (!input) {
        std::fprintf(stderr, "pelkora-cli: %s\n", input.error().message.c_str());
        return kExitFailed;
    }
    // A key is text; stray bytes that are not UTF-8 become U+FFFD (and the
    // key is then refused, as it cannot travel in a header).
    if (!is_valid_utf8(*input)) *input = to_valid_utf8(*input);
    return set_key_command(*input, settings, *provider, *store);
}

int cli_main(int argc, char** argv) {
    InterruptWatcher interrupts;  // before any other thread exists
    prepare_terminal();

    const std::vector<std::string_view> args(argv + 1, argv + argc);
    auto command = parse_args(args);
    if (!command) {
        std::fprintf(stderr, "pelkora-cli: %s\n%s", command.error().message.c_str(),
                     usage_text().c_str());
        return kExitUsage;
    }
    if (std::holds_alternative<ShowHelp>(*command)) {
        std::fputs(usage_text().c_str(), stdout);
        return kExitOk;
    }
    if (const auto* run = std::get_if<ModeRun>(&*command)) return mode_command(*run, interrupts);
    if (const auto* list = std::get_if<HistoryList>(&*command))
        return history_list_command(*list, load_cli_settings());
    if (const auto* show = std::get_if<HistoryShow>(&*command))
        return history_show_command(*show, load_cli_settings());
    return key_command(*command, interrupts);
}

}  // namespace
}  // namespace pelkora::cli

int main(int argc, char** argv) {
    try {
        return pelkora::cli::cli_main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pelkora-cli: vidinė klaida: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "pelkora-cli: vidinė klaida\n");
    }
    return pelkora::cli::kExitFailed;
}
