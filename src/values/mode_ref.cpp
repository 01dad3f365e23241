/*
 * Parses text into a built-in or an own mode and back, telling the two apart by whether own_ is
 * empty.
 */
#include "values/mode_ref.hpp"

namespace pelkora {

bool is_own_mode_id(std::string_view text) {
    if (text.empty() || text.size() > kOwnModeIdMax) return false;
    for (const char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    // Keeps the kinds distinct: parse_mode_ref would read an own id spelled like a built-in one as
    // the built-in mode.
    return !parse_mode_id(text);
}

std::optional<ModeId> ModeRef::builtin() const {
    if (own_.empty()) return builtin_;
    return std::nullopt;
}

std::string ModeRef::text() const {
    if (const auto* id = own_id()) return *id;
    return std::string(mode_id_text(builtin_));
}

std::optional<ModeRef> parse_mode_ref(std::string_view text) {
    if (const auto id = parse_mode_id(text)) return ModeRef(*id);
    if (is_own_mode_id(text)) return ModeRef::own(std::string(text));
    return std::nullopt;
}

}  // namespace pelkora
