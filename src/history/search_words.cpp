/*
 * Cuts typed search text into words and takes a short single line from a longer text, both
 * treating only ASCII white space as blank.
 */
#include "history/search_words.hpp"

#include "util/text.hpp"

namespace pelkora {

namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Every byte of a letter beyond ASCII is >= 0x80: such a word may be all
// letters the tokenizer keeps.
bool has_word_character(std::string_view word) {
    for (const char c : word) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 || (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'))
            return true;
    }
    return false;
}

}  // namespace

// Order, duplicates and inner marks are kept: "foo -- bar-baz" gives "foo" and "bar-baz". Blank
// input gives no words.
std::vector<std::string> search_words(std::string_view typed) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < typed.size()) {
        while (i < typed.size() && is_space(typed[i])) ++i;
        const std::size_t start = i;
        while (i < typed.size() && !is_space(typed[i])) ++i;
        const std::string_view word = typed.substr(start, i - start);
        // The word is empty when the text ends in white space.
        if (!word.empty() && has_word_character(word)) words.emplace_back(word);
    }
    return words;
}

// Skipping white space first also passes blank lines, and trimming the end drops a '\r': "\n  a b
// \r\nc" gives "a b".
std::string first_line(std::string_view text, std::size_t max_chars) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    std::size_t end = text.find('\n', i);
    if (end == std::string_view::npos) end = text.size();
    while (end > i && is_space(text[end - 1])) --end;
    return first_scalars(text.substr(i, end - i), max_chars);
}

}  // namespace pelkora
