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

void wipe_strings(nlohmann::json& value) {
    if (value.is_string()) {
        wipe(value.get_ref<std::string&>());
    } else if (value.is_structured()) {
        for (auto& item : value) wipe_strings(item);
    }
}

}  // namespace pelkora
