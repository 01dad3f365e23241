#include "values/hotkey_text.hpp"

#include <optional>

#include "util/text.hpp"

namespace pelkora {

namespace {

// ASCII-only, so that no other script's letter ("ſ", the Kelvin sign, a
// dotless ı) can stand in for a Latin one.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ascii_nocase(std::string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != lower[i]) return false;
    return true;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Sets the named modifier; false if the word is a modifier already given.
// nullopt if the word is no modifier at all.
std::optional<bool> add_modifier(std::string_view word, Modifiers& mods) {
    bool* flag = nullptr;
    if (equals_ascii_nocase(word, "ctrl") || equals_ascii_nocase(word, "control"))
        flag = &mods.ctrl;
    else if (equals_ascii_nocase(word, "shift"))
        flag = &mods.shift;
    else if (equals_ascii_nocase(word, "alt"))
        flag = &mods.alt;
    else if (equals_ascii_nocase(word, "win") || equals_ascii_nocase(word, "meta") ||
             equals_ascii_nocase(word, "super"))
        flag = &mods.win;
    if (!flag) return std::nullopt;
    if (*flag) return false;
    *flag = true;
    return true;
}

std::optional<Key> function_key(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (!is_digit(c)) return std::nullopt;
    // Leading zeros carry no value; what is left must be one or two digits,
    // which also keeps a long run of digits from overflowing.
    std::size_t first = digits.find_first_not_of('0');
    if (first == std::string_view::npos) return std::nullopt;  // F0, F00 …
    digits.remove_prefix(first);
    if (digits.size() > 2) return std::nullopt;
    int n = 0;
    for (char c : digits) n = n * 10 + (c - '0');
    if (n < 1 || n > 24) return std::nullopt;
    return static_cast<Key>(static_cast<int>(Key::F1) + n - 1);
}

std::optional<Key> parse_key(std::string_view piece) {
    if (piece.size() == 1) {
        char c = piece[0];
        if (is_digit(c)) return static_cast<Key>(static_cast<int>(Key::d0) + (c - '0'));
        char lower = ascii_lower(c);
        if (lower >= 'a' && lower <= 'z')
            return static_cast<Key>(static_cast<int>(Key::A) + (lower - 'a'));
        return std::nullopt;
    }
    if (equals_ascii_nocase(piece, "space")) return Key::Space;
    if (ascii_lower(piece[0]) == 'f') return function_key(piece.substr(1));
    return std::nullopt;
}

std::string key_text(Key key) {
    int k = static_cast<int>(key);
    if (key <= Key::d9) return std::string(1, static_cast<char>('0' + k));
    if (key <= Key::Z)
        return std::string(1, static_cast<char>('A' + (k - static_cast<int>(Key::A))));
    if (key == Key::Space) return "Space";
    // Appending (not "F" + to_string) keeps GCC 12 free of a false -Wrestrict.
    std::string text = "F";
    text += std::to_string(k - static_cast<int>(Key::F1) + 1);
    return text;
}

}  // namespace

Result<Hotkey> parse_hotkey(std::string_view text) {
    auto invalid = [&] { return fail("netinkamas klavišas: " + std::string(text)); };

    Hotkey hotkey;
    bool have_key = false;
    std::size_t start = 0;
    while (true) {
        std::size_t plus = text.find('+', start);
        std::string_view piece = trim_unicode_space(text.substr(
            start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        if (piece.empty()) return invalid();
        if (auto added = add_modifier(piece, hotkey.modifiers)) {
            if (!*added) return invalid();
        } else {
            auto key = parse_key(piece);
            if (!key || have_key) return invalid();
            hotkey.key = *key;
            have_key = true;
        }
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    if (!have_key) return invalid();
    return hotkey;
}

std::string hotkey_text(const Hotkey& hotkey) {
    std::string out;
    const Modifiers& m = hotkey.modifiers;
    if (m.ctrl) out += "Ctrl+";
    if (m.shift) out += "Shift+";
    if (m.alt) out += "Alt+";
    if (m.win) out += "Win+";
    return out + key_text(hotkey.key);
}

}  // namespace pelkora
