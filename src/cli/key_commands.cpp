/*
 * Carries out the key and model-list commands and turns each result into an exit status.
 * Confirmations and errors go to standard error, which leaves standard output to the model names
 * alone.
 */
#include "cli/key_commands.hpp"

#include <cstdio>
#include <string>

#include "cli/run_mode.hpp"
#include "commands/api_key.hpp"
#include "gemini/errors.hpp"

namespace pelkora::cli {

int set_key_command(std::string_view input, const Settings& settings, GeminiClient& client,
                    CredentialStore& store) {
    // The model from the settings goes along with the key, and success is reported only once this
    // call has returned without an error.
    auto stored = set_api_key(input, settings.model, client, store);
    if (!stored) {
        write_err_line(stored.error().message);
        return kExitFailed;
    }
    write_err_line("Raktas patikrintas ir išsaugotas.");
    return kExitOk;
}

int forget_key_command(CredentialStore& store) {
    auto removed = delete_api_key(store);
    if (!removed) {
        write_err_line(removed.error().message);
        return kExitFailed;
    }
    write_err_line("Raktas ištrintas.");
    return kExitOk;
}

int list_models_command(GeminiClient& client, CredentialStore& store) {
    // Read first, so that without a stored key no request is made.
    const auto key = store.read_api_key();
    if (!key) {
        write_err_line("Nėra rakto");
        return kExitFailed;
    }
    auto models = client.list_models(*key);
    if (!models) {
        write_err_line(error_message(models.error()));
        return kExitFailed;
    }
    for (const std::string& model : *models) std::printf("%s\n", model.c_str());
    std::fflush(stdout);
    return kExitOk;
}

}  // namespace pelkora::cli
