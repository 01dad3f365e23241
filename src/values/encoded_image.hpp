#pragma once
// A picture as a request carries it: a PNG or JPEG file's bytes, never
// written to disk.

#include <string>

namespace pelkora {

struct EncodedImage {
    std::string mime_type;  // "image/png" or "image/jpeg"
    std::string bytes;
    int width = 0;
    int height = 0;
    bool operator==(const EncodedImage&) const = default;
};

}  // namespace pelkora
