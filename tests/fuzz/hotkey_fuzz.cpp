// Any text into parse_hotkey: never a crash, a rejection always names the
// input, and a parsed hotkey survives its canonical text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "values/hotkey_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = pelkora::parse_hotkey(text);
    if (!parsed.ok()) {
        if (parsed.error().message != "netinkamas klavišas: " + std::string(text)) std::abort();
        return 0;
    }
    std::string canonical = pelkora::hotkey_text(*parsed);
    auto again = pelkora::parse_hotkey(canonical);
    if (!again.ok() || !(*again == *parsed)) std::abort();
    if (pelkora::hotkey_text(*again) != canonical) std::abort();
    return 0;
}
