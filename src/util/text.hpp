#pragma once
// Unicode helpers over UTF-8 text (the system's Unicode library underneath, never in this header).

#include <cstddef>
#include <string>
#include <string_view>

namespace pelkora {

bool is_valid_utf8(std::string_view bytes);

// Replaces every ill-formed sequence with U+FFFD, one per maximal subpart
// (the Unicode recommended practice, as browsers decode).
std::string to_valid_utf8(std::string_view bytes);

// Unicode White_Space property.
bool is_unicode_space(char32_t c);

// Removes Unicode white space from both ends / from the start only.
std::string_view trim_unicode_space(std::string_view text);
std::string_view trim_leading_unicode_space(std::string_view text);
std::string_view trim_trailing_unicode_space(std::string_view text);

bool contains_unicode_space(std::string_view text);

// Full Unicode lower-casing (root locale), e.g. U+0130 becomes "i̇".
std::string unicode_lower(std::string_view text);

// C0 and C1 controls, DEL, and the direction controls that reorder what
// follows them (embeddings, overrides, isolates, the marks): what a terminal
// or a line of text must not take from outside.
bool is_control_or_direction(char32_t c);

// Text from outside made safe for one line on a terminal: valid UTF-8, tabs
// and line breaks as spaces, every other control or direction control as
// U+FFFD, so that no escape sequence reaches the terminal.
std::string terminal_line(std::string_view text);

// Counting and cutting by Unicode scalar values; text must be valid UTF-8.
std::size_t scalar_count(std::string_view text);
std::string first_scalars(std::string_view text, std::size_t n);
std::string last_scalars(std::string_view text, std::size_t n);

}  // namespace pelkora
