// Any bytes as a settings file: the reader must never crash, and whatever it
// accepts must come back unchanged from the text the writer makes of it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/settings_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace pelkora;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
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
