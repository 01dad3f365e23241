/*
 * Zeroes the bytes of strings, alone or nested in JSON, and joins two strings without reallocating
 * on the way.
 */
#include "util/wipe.hpp"

namespace pelkora {

void wipe(void* bytes, std::size_t size) {
    // Stores through a volatile pointer are never dropped as dead.
    volatile unsigned char* p = static_cast<unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

void wipe(std::string& text) {
    wipe(text.data(), text.capacity());
    text.clear();
}

std::string joined_secret(std::string_view prefix, std::string_view secret) {
    std::string joined;
    joined.reserve(prefix.size() + secret.size());
    joined.append(prefix);
    joined.append(secret);
    return joined;
}

void wipe_strings(nlohmann::json& value) {
    if (value.is_string()) {
        // get_ref reaches the string held in the value; get would hand back a copy and leave the
        // original bytes in place.
        wipe(value.get_ref<std::string&>());
    } else if (value.is_structured()) {
        for (auto& item : value) wipe_strings(item);
    }
}

}  // namespace pelkora
