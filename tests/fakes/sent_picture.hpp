#pragma once
// The picture a Gemini request carries (its first turn's inline_data),
// decoded back to pixels, for tests that mark a part of the screen and check
// what reached the server.

#include <nlohmann/json.hpp>

#include <string>

#include "image/codec.hpp"

namespace pelkora::test {

inline std::string base64_decoded(const std::string& text) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        const auto at = alphabet.find(c);
        if (at == std::string::npos) continue;
        bits = (bits << 6) | static_cast<unsigned>(at);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xff);
        }
    }
    return out;
}

// Fails when the body has no picture, or one that cannot be decoded.
inline Result<Picture> sent_picture(const std::string& gemini_body) {
    const auto body = nlohmann::json::parse(gemini_body, nullptr, false);
    nlohmann::json image;
    if (body.is_object() && body.contains("contents") && body["contents"].is_array() &&
        !body["contents"].empty() && body["contents"][0].is_object()) {
        for (const auto& part : body["contents"][0].value("parts", nlohmann::json::array()))
            if (part.is_object() && part.contains("inline_data")) image = part["inline_data"];
    }
    if (!image.is_object()) return fail("the request carries no picture");
    return decode_image(base64_decoded(image.value("data", "")));
}

}  // namespace pelkora::test
