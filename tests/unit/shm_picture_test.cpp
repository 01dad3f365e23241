// A screencopy's shm buffer as the straight RGBA picture: byte order, row
// padding, the y_invert flag and premultiplied alpha.

#include <gtest/gtest.h>
#include <wayland-client-protocol.h>

#include <cstdint>
#include <vector>

#include "platform/linux/wayland/sway_region_picker.hpp"

namespace pelkora {
namespace {

// Two rows of two pixels, each row padded to 12 bytes; in memory B, G, R, A
// (the first pixel's fourth byte is no alpha in XRGB).
const std::vector<std::uint8_t> kRows = {
    0x00, 0x00, 0xff, 0x00, /**/ 0x00, 0xff, 0x00, 0xff, /**/ 0xee, 0xee, 0xee, 0xee,  //
    0xff, 0x00, 0x00, 0xff, /**/ 0x10, 0x20, 0x30, 0xff, /**/ 0xee, 0xee, 0xee, 0xee,  //
};

TEST(ShmPicture, ReadsTheBuffersByteOrderAndRowsInEitherDirection) {
    const std::vector<std::uint8_t> top_down = {
        0xff, 0x00, 0x00, 0xff, /**/ 0x00, 0xff, 0x00, 0xff,  // red, green
        0x00, 0x00, 0xff, 0xff, /**/ 0x30, 0x20, 0x10, 0xff,  // blue, a grey-ish
    };
    const Picture plain = picture_from_shm(WL_SHM_FORMAT_XRGB8888, 2, 2, 12, false, kRows);
    EXPECT_EQ(plain, (Picture{2, 2, top_down}));

    const Picture flipped = picture_from_shm(WL_SHM_FORMAT_XRGB8888, 2, 2, 12, true, kRows);
    const std::vector<std::uint8_t> bottom_up(top_down.begin() + 8, top_down.end());
    std::vector<std::uint8_t> expected = bottom_up;
    expected.insert(expected.end(), top_down.begin(), top_down.begin() + 8);
    EXPECT_EQ(flipped, (Picture{2, 2, expected}));
}

TEST(ShmPicture, PremultipliedAlphaBecomesStraight) {
    // Half-transparent white, premultiplied: 0x80 in every channel.
    const std::vector<std::uint8_t> half = {0x80, 0x80, 0x80, 0x80, 0, 0, 0, 0};
    const Picture p = picture_from_shm(WL_SHM_FORMAT_ARGB8888, 2, 1, 8, false, half);
    EXPECT_EQ(p.rgba, (std::vector<std::uint8_t>{255, 255, 255, 0x80, 0, 0, 0, 0}));
}

TEST(ShmPicture, AnUnknownFormatOrAShortBufferGivesNothing) {
    struct Case {
        std::uint32_t format;
        int width, height, stride;
    };
    for (const Case c :
         {Case{WL_SHM_FORMAT_RGB565, 2, 2, 12}, Case{WL_SHM_FORMAT_XRGB8888, 2, 3, 12},
          Case{WL_SHM_FORMAT_XRGB8888, 4, 2, 12}, Case{WL_SHM_FORMAT_XRGB8888, 0, 2, 12}}) {
        const Picture p = picture_from_shm(c.format, c.width, c.height, c.stride, false, kRows);
        EXPECT_EQ(p.width, 0) << c.format << " " << c.width << "x" << c.height;
        EXPECT_TRUE(p.rgba.empty());
    }
}

}  // namespace
}  // namespace pelkora
