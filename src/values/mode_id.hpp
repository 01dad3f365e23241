#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace pelkora {

// Catalogue order; the index is used wherever modes are listed or walked.
enum class ModeId {
    santrauka,
    vienu_sakiniu,
    faktu_patikra,
    laisko_analize,
    atsakymas,
    scam,
    paaiskink,
    istaisyti,
    perrasyti,
    vertimas,
};

inline constexpr std::size_t kModeCount = 10;

inline constexpr std::array<ModeId, kModeCount> kAllModes = {
    ModeId::santrauka, ModeId::vienu_sakiniu, ModeId::faktu_patikra, ModeId::laisko_analize,
    ModeId::atsakymas, ModeId::scam,          ModeId::paaiskink,     ModeId::istaisyti,
    ModeId::perrasyti, ModeId::vertimas,
};

std::string_view mode_id_text(ModeId id);
// Exact, case-sensitive match of one of the ten ids.
std::optional<ModeId> parse_mode_id(std::string_view text);

}  // namespace pelkora
