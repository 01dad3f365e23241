#pragma once
// What the user types into the search, as words.

#include <string>
#include <string_view>
#include <vector>

namespace pelkora {

// The words of a search: split at white space, each kept only if it has a
// letter or a digit in it (a word of marks alone finds nothing).
std::vector<std::string> search_words(std::string_view typed);

// The first line of a text with something on it, without its leading and
// trailing white space, at most max_chars code points.
std::string first_line(std::string_view text, std::size_t max_chars);

}  // namespace pelkora
