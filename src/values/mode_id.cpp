/*
 * Maps mode ids to text and back by position: kIds, the enum and kAllModes must keep one order, so
 * a new mode changes all three and kModeCount.
 */
#include "values/mode_id.hpp"

namespace pelkora {

namespace {
constexpr std::array<std::string_view, kModeCount> kIds = {
    "santrauka", "vienu_sakiniu", "faktu_patikra", "laisko_analize", "atsakymas",
    "scam",      "paaiskink",     "istaisyti",     "perrasyti",      "vertimas",
};
}  // namespace

std::string_view mode_id_text(ModeId id) {
    return kIds[static_cast<std::size_t>(id)];
}

std::optional<ModeId> parse_mode_id(std::string_view text) {
    for (std::size_t i = 0; i < kModeCount; ++i)
        if (kIds[i] == text) return kAllModes[i];
    return std::nullopt;
}

}  // namespace pelkora
