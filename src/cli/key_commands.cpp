/*
 * Stores, checks and forgets the provider's key, and lists the models that key can reach. Each
 * command first asks whether the settings choose Gemini, because its key and another server's key,
 * kept under the server's address, go through different calls. Messages go to standard error; only
 * model names reach standard output.
 */
#include "cli/key_commands.hpp"

#include <cstdio>
#include <string>

#include "cli/run_mode.hpp"
#include "commands/api_key.hpp"
#include "gemini/errors.hpp"
#include "provider/choose.hpp"
#include "util/text.hpp"

namespace pelkora::cli {

int set_key_command(std::string_view input, const Settings& settings, Provider& provider,
                    CredentialStore& store) {
    // An empty key takes a server's kept key away, as the settings view
    // means it; here it is an Enter pressed too soon, and --forget-key is
    // the way to forget.
    if (!is_gemini(settings) && trim_unicode_space(input).empty()) {
        write_err_line(
            "Raktas tuščias – nieko nepakeista. Raktą ištrina pelkora-cli --forget-key.");
        return kExitFailed;
    }
    // The Gemini branch below leaves this as it is, since success there brings no finer result;
    // only the other server's branch can change it.
    KeyCheck check = KeyCheck::works;
    if (is_gemini(settings)) {
        auto stored = set_api_key(input, settings.model, provider, store);
        if (!stored) {
            write_err_line(stored.error().message);
            return kExitFailed;
        }
    } else {
        auto stored = set_server_key(input, settings.provider, provider, store);
        if (!stored) {
            write_err_line(stored.error().message);
            return kExitFailed;
        }
        // Success without a check result counts as a working key.
        check = stored->value_or(KeyCheck::works);
    }
    switch (check) {
        case KeyCheck::works:
            write_err_line("Raktas patikrintas ir išsaugotas.");
            break;
        case KeyCheck::unchecked:
            write_err_line(
                "Raktas išsaugotas, bet nepatikrintas: serveris modelių sąrašą rodo ir be rakto. "
                "Nustatymuose pasirink modelį ir įrašyk raktą dar kartą – tada jis bus "
                "patikrintas.");
            break;
        case KeyCheck::not_needed:
            write_err_line(
                "Raktas išsaugotas, bet šiam serveriui jo nereikia: jis atsako ir be rakto.");
            break;
    }
    return kExitOk;
}

int forget_key_command(const Settings& settings, CredentialStore& store) {
    // A server's key is found by its base address, so this forgets only the key of the address now
    // in the settings.
    auto removed = is_gemini(settings) ? delete_api_key(store)
                                       : store.remove_server_key(settings.provider.base_url);
    if (!removed) {
        write_err_line(removed.error().message);
        return kExitFailed;
    }
    write_err_line("Raktas ištrintas.");
    return kExitOk;
}

int list_models_command(const Settings& settings, Provider& provider, CredentialStore& store) {
    // Another server may need no key.
    const auto key =
        is_gemini(settings)
            ? store.read_api_key()
            : store.read_server_key(settings.provider.base_url).value_or(std::string());
    // Only Gemini can stop here: for another server a missing key has become an empty string,
    // which still counts as a value, and the list is asked for without a key.
    if (!key) {
        write_err_line("Nėra rakto");
        return kExitFailed;
    }
    auto models = provider.list_models(*key);
    if (!models) {
        write_err_line(models.error().shown.message);
        return kExitFailed;
    }
    // A model id is the server's text: one safe line each.
    for (const std::string& model : *models) {
        const std::string line = terminal_line(model) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    // Names written before this point may still sit in the buffer; the flush sends them out before
    // success is reported.
    std::fflush(stdout);
    return kExitOk;
}

}  // namespace pelkora::cli
