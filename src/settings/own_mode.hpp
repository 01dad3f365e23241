#pragma once
// A mode of the user's own: a name, an instruction for the model, a place for
// the answer and a hotkey. Its id stays when it is renamed.

#include <cstddef>
#include <optional>
#include <string>

#include "settings/place.hpp"
#include "settings/provider_choice.hpp"

namespace pelkora {

inline constexpr std::size_t kOwnModesMax = 20;
inline constexpr std::size_t kOwnModeNameMax = 40;           // characters
inline constexpr std::size_t kOwnModeDescriptionMax = 120;   // characters
inline constexpr std::size_t kOwnModeInstructionMax = 4000;  // characters

struct OwnMode {
    std::string id{};
    std::string name{};
    std::string description{};  // one line, may be empty
    std::string instruction{};
    Place place = Place::window;
    std::optional<std::string> hotkey{};
    bool enabled = true;
    // Members a newer version wrote, kept for the file.
    KeptJson kept{};
    // The mode's own server; none: the settings' provider.
    std::optional<ProviderChoice> provider{};
    bool operator==(const OwnMode&) const = default;
};

}  // namespace pelkora
