#pragma once
// A picture made ready for a request: scaled to what the models read well,
// and encoded as PNG, or as JPEG where that is much smaller (a photo).

#include <cstddef>
#include <string>
#include <string_view>

#include "util/result.hpp"
#include "values/encoded_image.hpp"
#include "values/picture.hpp"

namespace pelkora {

// The models scale larger pictures down themselves; sending more costs time
// and tokens and shows them nothing more.
inline constexpr int kMaxPictureSide = 1568;
inline constexpr std::size_t kMaxEncodedBytes = 4 * 1024 * 1024;

// Fails, with a text to show, on a picture without pixels or with fewer
// bytes than its size says, or when no encoding fits the cap.
Result<EncodedImage> prepare_picture(const Picture& picture);

// A PNG or JPEG file (of any size within the decoder's limits), decoded and
// prepared as above.
Result<EncodedImage> prepare_image_file(std::string_view file);

// "data:<mime>;base64,<bytes>".
std::string data_url(const EncodedImage& image);

}  // namespace pelkora
