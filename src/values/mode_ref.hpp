#pragma once
// A mode as runs, hotkeys, the menu and the command lines name it: one of the
// built-in ten, or one of the user's own by its id. The id, not the name,
// identifies an own mode, so a rename keeps its hotkey and its menu place.

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "values/mode_id.hpp"

namespace pelkora {

inline constexpr std::size_t kOwnModeIdMax = 32;

// 1 to 32 of a-z, 0-9 and _, and not a built-in mode's id.
bool is_own_mode_id(std::string_view text);

class ModeRef {
public:
    // Implicit: wherever a mode is named, a built-in one is named as before.
    ModeRef(ModeId builtin) : builtin_(builtin) {}  // NOLINT(google-explicit-constructor)
    // The caller has checked the id with is_own_mode_id.
    static ModeRef own(std::string id) { return ModeRef(std::move(id)); }

    std::optional<ModeId> builtin() const;
    // The own mode's id, or nullptr for a built-in mode.
    const std::string* own_id() const { return own_.empty() ? nullptr : &own_; }
    std::string text() const;

    bool operator==(const ModeRef&) const = default;
    auto operator<=>(const ModeRef&) const = default;

private:
    explicit ModeRef(std::string id) : own_(std::move(id)) {}
    // An own id is never empty: empty means the built-in mode.
    ModeId builtin_ = ModeId::santrauka;
    std::string own_;
};

// A built-in id, or any text an own mode's id may be (whether or not such a
// mode exists is for the settings to say).
std::optional<ModeRef> parse_mode_ref(std::string_view text);

}  // namespace pelkora
