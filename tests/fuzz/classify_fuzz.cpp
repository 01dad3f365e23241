// Error bodies come from the server: any bytes under any status must give one
// well-formed error whose message is valid UTF-8.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gemini/errors.hpp"
#include "util/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto status = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
    const pelkora::GeminiError error =
        pelkora::classify_http_error(status, body, std::chrono::system_clock::time_point{});
    const std::string message = pelkora::error_message(error);
    if (!pelkora::is_valid_utf8(message)) std::abort();
    if (error.kind == pelkora::ErrorKind::other &&
        pelkora::scalar_count(error.detail) > 300 + 7 /* "65535: " */)
        std::abort();
    return 0;
}
