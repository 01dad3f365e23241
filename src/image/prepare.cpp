#include "image/prepare.hpp"

#include <algorithm>
#include <optional>

#include "image/codec.hpp"
#include "image/scale.hpp"
#include "util/base64.hpp"

namespace pelkora {

namespace {

// Below this a PNG is kept without trying JPEG: text on a plain background
// (what most screen parts are) stays sharp and small as PNG.
constexpr std::size_t kPngSurelySmall = 256 * 1024;
constexpr int kJpegQualities[] = {85, 70, 50};

bool opaque(const Picture& picture) {
    for (std::size_t i = 3; i < picture.rgba.size(); i += 4)
        if (picture.rgba[i] != 255) return false;
    return true;
}

// See-through pixels over white, as a viewer shows them, for JPEG.
Picture on_white(Picture picture) {
    for (std::size_t i = 0; i + 3 < picture.rgba.size(); i += 4) {
        const unsigned a = picture.rgba[i + 3];
        for (int c = 0; c < 3; ++c)
            picture.rgba[i + c] =
                static_cast<std::uint8_t>((picture.rgba[i + c] * a + 255 * (255 - a) + 127) / 255);
        picture.rgba[i + 3] = 255;
    }
    return picture;
}

EncodedImage made(std::string mime, std::string bytes, const Picture& picture) {
    return EncodedImage{std::move(mime), std::move(bytes), picture.width, picture.height};
}

// The smallest fitting encoding at this size, or none.
Result<std::optional<EncodedImage>> encode_fitting(const Picture& picture) {
    auto png = encode_png(picture);
    if (!png) return fail(std::string(image_text::not_encoded));
    const bool see_through = !opaque(picture);
    if (png->size() <= kPngSurelySmall)
        return std::optional(made("image/png", std::move(*png), picture));
    const Picture flat = see_through ? on_white(picture) : Picture{};
    const Picture& solid = see_through ? flat : picture;
    for (const int quality : kJpegQualities) {
        auto jpeg = encode_jpeg(solid, quality);
        if (!jpeg) return fail(std::string(image_text::not_encoded));
        // Alpha is worth keeping while the PNG fits; a JPEG is taken over an
        // opaque PNG when it is under half its size.
        if (png->size() <= kMaxEncodedBytes && (see_through || jpeg->size() * 2 > png->size()))
            return std::optional(made("image/png", std::move(*png), picture));
        if (jpeg->size() <= kMaxEncodedBytes)
            return std::optional(made("image/jpeg", std::move(*jpeg), picture));
    }
    return std::optional<EncodedImage>();
}

}  // namespace

Result<EncodedImage> prepare_picture(const Picture& picture) {
    if (picture.width <= 0 || picture.height <= 0) return fail(std::string(image_text::empty));
    if (picture.rgba.size() != static_cast<std::size_t>(picture.width) * picture.height * 4)
        return fail(std::string(image_text::not_encoded));
    PictureSize size = fitted_size(picture.width, picture.height, kMaxPictureSide);
    for (;;) {
        const Picture scaled = scale_down(picture, size);
        auto encoded = encode_fitting(scaled);
        if (!encoded) return fail(std::move(encoded.error()));
        if (*encoded) return std::move(**encoded);
        // Noise that no encoding brings under the cap: smaller, then again.
        if (size.width <= 64 && size.height <= 64)
            return fail(std::string(image_text::not_encoded));
        size = fitted_size(size.width, size.height, std::max(size.width, size.height) * 3 / 4);
    }
}

Result<EncodedImage> prepare_image_file(std::string_view file) {
    auto picture = decode_image(file);
    if (!picture) return fail(std::move(picture.error()));
    return prepare_picture(*picture);
}

std::string data_url(const EncodedImage& image) {
    return "data:" + image.mime_type + ";base64," + base64_encode(image.bytes);
}

}  // namespace pelkora
