// Any bytes as a settings file: the reader must never crash, and whatever it
// accepts must come back unchanged from the text the writer makes of it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelkora;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // Loading keeps what it cannot read for the file: the text written from
    // what it read reads back to the same text, and the views' form of it is
    // a record that a reader without that leeway takes as it is.
    std::vector<std::string> notes;
    if (auto kept = read_settings_json(input, &notes)) {
        if (kept->own_modes.size() > kOwnModesMax) std::abort();
        const std::string text = settings_to_text(*kept);
        std::vector<std::string> again_notes;
        auto again = read_settings_json(text, &again_notes);
        if (!again || settings_to_text(*again) != text) std::abort();
        if (!read_settings_value(nlohmann::json(settings_to_json(*kept)))) std::abort();
    }

    auto read = read_settings_json(input);
    if (!read) return 0;

    const std::string text = settings_to_text(*read);
    auto again = read_settings_json(text);
    if (!again || *again != *read) std::abort();
    if (settings_to_text(*again) != text) std::abort();

    // What loading adds on top of the reader must survive the same trip.
    Settings filled = std::move(*read);
    fill_missing_modes(filled);
    if (filled.modes.size() != kModeCount) std::abort();
    auto filled_again = read_settings_json(settings_to_text(filled));
    if (!filled_again || *filled_again != filled) std::abort();
    return 0;
}
