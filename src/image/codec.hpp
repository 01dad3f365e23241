#pragma once
// PNG and JPEG files to and from pictures. The system's own codecs do the
// work (libpng and libjpeg on Linux, WIC on Windows:
// src/platform/<system>/core/image_codec.cpp); what a picture may be, and the
// texts a bad file is shown with, are here for both.

#include <string>
#include <string_view>

#include "util/result.hpp"
#include "values/picture.hpp"

namespace pelkora {

// Larger files are refused before a pixel is read: a few kilobytes of PNG
// may claim gigabytes of pixels.
inline constexpr int kMaxDecodedSide = 32768;
inline constexpr long long kMaxDecodedPixels = 60'000'000;  // 240 MB as RGBA

namespace image_text {
inline constexpr std::string_view unreadable =
    "Paveikslėlio perskaityti nepavyko: failas sugadintas, nepilnas arba ne PNG ir ne JPEG.";
inline constexpr std::string_view too_large =
    "Paveikslėlis per didelis: daugiausia 32 768 taškų į vieną pusę ir 60 milijonų taškų iš viso.";
inline constexpr std::string_view empty = "Paveikslėlis tuščias.";
inline constexpr std::string_view not_encoded = "Paveikslėlio paruošti siuntimui nepavyko.";
}  // namespace image_text

// True when the dimensions are within the limits above (and not zero).
bool decodable_size(long long width, long long height);

// Fails with image_text::too_large when a PNG's or JPEG's header claims more
// than the limits; read by us before any codec sees the file, as some
// decoders allocate for the whole picture as they open it.
Result<void> check_claimed_size(std::string_view file);

// A PNG or JPEG file, told by its first bytes. Fails, with one of the texts
// above, on anything else, a damaged or cut-off file, or one too large.
Result<Picture> decode_image(std::string_view file);

// The picture as a PNG file, alpha kept.
Result<std::string> encode_png(const Picture& picture);
// The picture as a baseline JPEG file (quality 1..100); alpha is dropped, so
// a caller lays the picture on a background first.
Result<std::string> encode_jpeg(const Picture& picture, int quality);

}  // namespace pelkora
