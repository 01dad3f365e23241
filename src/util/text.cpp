/*
 * Decodes, checks, repairs, trims and cuts UTF-8 text. well_formed_length is where a sequence is
 * judged: validation, repair and next_scalar step forward by the length it returns or, on failure,
 * by `bad`. Counting and cutting look only at which bytes are continuations, so they rely on valid
 * input. No state is kept between calls, and the trimming functions return views into the caller's
 * text, which must outlive them.
 */
#include "util/text.hpp"

namespace pelkora {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at the front of s, or 0 with `bad` set to
// the length of its maximal subpart (at least 1).
std::size_t well_formed_length(std::string_view s, std::size_t& bad, char32_t* out = nullptr) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // s must not be empty: this byte is read before any size check, so callers test i < size()
    // first.
    unsigned char b0 = byte(0);
    if (b0 < 0x80) {
        if (out) *out = b0;
        return 1;
    }
    std::size_t need;
    // These bounds apply to the second byte only. The lead narrows them to refuse overlong forms
    // (E0, F0), surrogates (ED) and values above U+10FFFF (F4): E0 80 fails at i = 1 because 0x80
    // < 0xA0.
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t i = 1; i < need; ++i) {
        if (i >= s.size()) {
            // The text ended early, but the i bytes seen so far belong together: E2 82 at the end
            // gives bad = 2 and so one replacement, not two.
            bad = i;
            return 0;
        }
        unsigned char b = byte(i);
        unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
        if (b < l || b > h) {
            // The offending byte is left out, since it may start the next sequence: E2 41 gives
            // bad = 1 and the "A" survives.
            bad = i;
            return 0;
        }
        // For E2 82 AC, cp goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    if (out) *out = cp;
    return need;
}

// Decodes one scalar from valid UTF-8 at s[i], advancing i.
char32_t next_scalar(std::string_view s, std::size_t& i) {
    std::size_t bad = 0;
    char32_t cp = 0xFFFD;
    std::size_t n = well_formed_length(s.substr(i), bad, &cp);
    if (n == 0) {
        // `bad` is at least 1, so a caller's loop moves on even over ill-formed bytes.
        i += bad;
        return 0xFFFD;
    }
    i += n;
    return cp;
}

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 0;
        std::size_t n = well_formed_length(bytes.substr(i), bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    // Only a first estimate: a single bad byte grows into the three bytes of U+FFFD.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Copy the ASCII run at once; it is the common case.
        std::size_t j = i;
        while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
        out.append(bytes.data() + i, j - i);
        i = j;
        if (i >= bytes.size()) break;
        std::size_t bad = 0;
        std::size_t n = well_formed_length(bytes.substr(i), bad);
        if (n) {
            out.append(bytes.data() + i, n);
            i += n;
        } else {
            out.append(kReplacement);
            i += bad;
        }
    }
    return out;
}

bool is_control_or_direction(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x061C || c == 0x200E || c == 0x200F;
}

std::string terminal_line(std::string_view text) {
    // Repairing first lets the loop below take the length from the lead byte alone and read
    // valid[i + k] without a bounds check.
    const std::string valid = to_valid_utf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size();) {
        const auto lead = static_cast<unsigned char>(valid[i]);
        const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The shift leaves the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four.
        char32_t c = n == 1 ? lead : lead & (0x3F >> (n - 1));
        for (std::size_t k = 1; k < n; ++k)
            c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
        // Must come before the control check, which also matches tab, LF and CR and would turn
        // them into U+FFFD. CR LF becomes two spaces.
        if (c == '\t' || c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029)
            out += ' ';
        else if (is_control_or_direction(c))
            out.append(kReplacement);
        else
            out.append(valid, i, n);
        i += n;
    }
    return out;
}

// The White_Space property: a closed set that Unicode promises never to change.
bool is_unicode_space(char32_t c) {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    switch (c) {
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_leading_unicode_space(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t at = i;
        // next_scalar has already moved i past the scalar, so the cut uses `at`, where it began.
        if (!is_unicode_space(next_scalar(text, i))) return text.substr(at);
    }
    return text.substr(text.size());
}

std::string_view trim_trailing_unicode_space(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        // Steps back over at most three continuation bytes to reach the lead of the last scalar.
        std::size_t start = end - 1;
        while (start > 0 && is_continuation(text[start]) && end - start < 4) --start;
        std::size_t i = start;
        char32_t c = next_scalar(text, i);
        // i != end means the decoded scalar stops short of a stray tail. For a space followed by a
        // lone A0, i is 1 and end is 2, so both bytes stay.
        if (i != end || !is_unicode_space(c)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_unicode_space(std::string_view text) {
    return trim_trailing_unicode_space(trim_leading_unicode_space(text));
}

bool contains_unicode_space(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size())
        if (is_unicode_space(next_scalar(text, i))) return true;
    return false;
}

std::size_t scalar_count(std::string_view text) {
    std::size_t n = 0;
    for (char c : text)
        if (!is_continuation(c)) ++n;
    return n;
}

std::string first_scalars(std::string_view text, std::size_t n) {
    std::size_t i = 0, count = 0;
    while (i < text.size()) {
        if (!is_continuation(text[i])) {
            // Stops at the lead of the scalar after the nth, so the nth keeps its continuation
            // bytes: "ąb" with n = 1 stops at i = 2.
            if (count == n) break;
            ++count;
        }
        ++i;
    }
    return std::string(text.substr(0, i));
}

std::string last_scalars(std::string_view text, std::size_t n) {
    // ++count never equals 0, so without this line n = 0 would return the whole text.
    if (n == 0) return {};
    std::size_t i = text.size(), count = 0;
    while (i > 0) {
        --i;
        if (!is_continuation(text[i]) && ++count == n) break;
    }
    return std::string(text.substr(i));
}

}  // namespace pelkora
