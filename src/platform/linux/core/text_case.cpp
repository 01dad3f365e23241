/*
 * Lowercases UTF-8 text with ICU under the root locale, so the user's language never changes the
 * result.
 */
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "util/text.hpp"

namespace pelkora {

std::string unicode_lower(std::string_view text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    s.toLower(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace pelkora
