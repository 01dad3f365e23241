#include "image/codec.hpp"

namespace pelkora {

bool decodable_size(long long width, long long height) {
    return width > 0 && height > 0 && width <= kMaxDecodedSide && height <= kMaxDecodedSide &&
           width * height <= kMaxDecodedPixels;
}

}  // namespace pelkora
