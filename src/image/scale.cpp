/*
 * Shrinks a picture in two passes, first across each row and then down the columns, using weights
 * worked out once per axis. Colours are multiplied by opacity in the first pass, stay floats
 * between the passes, and are divided by the summed opacity only when the final bytes are written,
 * so rounding to bytes happens once.
 */
#include "image/scale.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pelkora {

namespace {

// For each new pixel along one axis, the old pixels it covers and by how much.
struct Span {
    int first = 0;
    std::vector<float> weights;  // sum to 1
};

std::vector<Span> spans(int from, int to) {
    std::vector<Span> out(static_cast<std::size_t>(to));
    const double step = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
        const double begin = i * step;
        const double end = std::min<double>(from, (i + 1) * step);
        Span& span = out[static_cast<std::size_t>(i)];
        span.first = static_cast<int>(std::floor(begin));
        // A pixel that the span's end merely touches is left out: an end of 4.0 gives 3 as the
        // last. The cap at from - 1 keeps the index inside the row.
        const int last = std::min(from - 1, static_cast<int>(std::ceil(end)) - 1);
        for (int k = span.first; k <= last; ++k) {
            const double cover = std::min<double>(k + 1, end) - std::max<double>(k, begin);
            span.weights.push_back(static_cast<float>(cover / step));
        }
    }
    return out;
}

}  // namespace

// 3000 by 2000 with a limit of 1568 becomes 1568 by 1045. The lower clamp matters for thin
// pictures: 4000 by 1 would otherwise round to a height of 0.
PictureSize fitted_size(int width, int height, int max_side) {
    const int longest = std::max(width, height);
    if (longest <= max_side) return {width, height};
    const double scale = static_cast<double>(max_side) / longest;
    return {std::clamp(static_cast<int>(std::lround(width * scale)), 1, max_side),
            std::clamp(static_cast<int>(std::lround(height * scale)), 1, max_side)};
}

// The pixel reads are not bounds-checked, so rgba must hold width * height * 4 bytes;
// prepare_picture checks this before calling.
Picture scale_down(const Picture& picture, PictureSize size) {
    if (size.width == picture.width && size.height == picture.height) return picture;
    const auto columns = spans(picture.width, size.width);
    const auto rows = spans(picture.height, size.height);
    const std::size_t row_floats = static_cast<std::size_t>(size.width) * 4;

    // Across first, into premultiplied floats: one row of the old height per
    // new-width row.
    std::vector<float> across(row_floats * static_cast<std::size_t>(picture.height));
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* in =
            picture.rgba.data() + static_cast<std::size_t>(y) * picture.width * 4;
        float* out = across.data() + static_cast<std::size_t>(y) * row_floats;
        for (const Span& span : columns) {
            float r = 0, g = 0, b = 0, a = 0;
            const std::uint8_t* p = in + static_cast<std::size_t>(span.first) * 4;
            for (float w : span.weights) {
                // Opacity here runs from 0 to 255, not 0 to 1, so the colour sums reach 255 * 255
                // until the division by alpha below.
                const float wa = w * p[3];
                r += wa * p[0];
                g += wa * p[1];
                b += wa * p[2];
                a += wa;
                p += 4;
            }
            out[0] = r;
            out[1] = g;
            out[2] = b;
            out[3] = a;
            out += 4;
        }
    }

    Picture result;
    result.width = size.width;
    result.height = size.height;
    result.rgba.resize(row_floats * static_cast<std::size_t>(size.height));
    std::vector<float> sum(row_floats);
    for (int y = 0; y < size.height; ++y) {
        const Span& span = rows[static_cast<std::size_t>(y)];
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (std::size_t k = 0; k < span.weights.size(); ++k) {
            const float w = span.weights[k];
            const float* in =
                across.data() +
                static_cast<std::size_t>(span.first + static_cast<int>(k)) * row_floats;
            for (std::size_t i = 0; i < row_floats; ++i) sum[i] += w * in[i];
        }
        std::uint8_t* out = result.rgba.data() + static_cast<std::size_t>(y) * row_floats;
        for (std::size_t i = 0; i < row_floats; i += 4) {
            const float a = sum[i + 3];
            // A fully see-through area has no colour to recover, and dividing by its zero alpha
            // must be avoided.
            if (a <= 0.0f) {
                out[i] = out[i + 1] = out[i + 2] = out[i + 3] = 0;
                continue;
            }
            // Dividing by alpha undoes the weighting. An opaque red pixel averaged evenly with a
            // clear one gives a red sum of 32512.5 and an alpha of 127.5, so red returns to 255
            // and alpha is stored as 128.
            for (int c = 0; c < 3; ++c)
                out[i + c] =
                    static_cast<std::uint8_t>(std::clamp(sum[i + c] / a + 0.5f, 0.0f, 255.0f));
            out[i + 3] = static_cast<std::uint8_t>(std::clamp(a + 0.5f, 0.0f, 255.0f));
        }
    }
    return result;
}

}  // namespace pelkora
