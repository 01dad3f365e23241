// Any bytes given as run options must end in options or an error, never a
// crash; accepted options must survive being written and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "modes/run_options_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto options = pelkora::read_run_options(text);
    if (!options) return 0;
    const auto again = pelkora::read_run_options(pelkora::run_options_to_json(*options).dump());
    if (!again || !(*again == *options)) std::abort();
    return 0;
}
