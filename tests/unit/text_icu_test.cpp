// The white-space table against ICU's White_Space property, every code point.
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "util/text.hpp"

namespace pelkora {
namespace {

TEST(UnicodeSpace, AgreesWithIcuOnEveryCodePoint) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c)
        ASSERT_EQ(is_unicode_space(c), static_cast<bool>(u_isUWhiteSpace(static_cast<UChar32>(c))))
            << std::hex << static_cast<unsigned>(c);
}

}  // namespace
}  // namespace pelkora
