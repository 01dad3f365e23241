#pragma once
// Overwriting the bytes of secrets (the API key) before their memory is
// freed: the allocator keeps freed blocks as they were, and the key must not
// outlive its use there.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace pelkora {

void wipe(void* bytes, std::size_t size);
// The whole buffer, spare capacity included; the string is left empty.
void wipe(std::string& text);
// Every string inside a JSON value, keys of objects excepted.
void wipe_strings(nlohmann::json& value);

// `prefix` then `secret` in one string allocated at its final size once:
// a string that grows frees its old block, secret and all, unwiped.
std::string joined_secret(std::string_view prefix, std::string_view secret);

// Wipes the string when the scope ends, however it ends.
class WipeOnExit {
public:
    explicit WipeOnExit(std::string& text) : text_(text) {}
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;
    ~WipeOnExit() { wipe(text_); }

private:
    std::string& text_;
};

}  // namespace pelkora
