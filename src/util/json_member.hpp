#pragma once

#include <nlohmann/json.hpp>

namespace pelkora {

// The member `key` of an object, or null when v is no object or lacks it.
inline const nlohmann::json* json_member(const nlohmann::json& v, const char* key) {
    if (!v.is_object()) return nullptr;
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
}

}  // namespace pelkora
