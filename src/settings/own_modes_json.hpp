#pragma once
// The settings' own_modes array, read entry by entry. An entry whose id, name
// or instruction cannot be read (or one past the limit, or a second one with
// an id already read) is left out of the record and kept as it is for the
// file; a member of a readable entry that cannot be read takes its default
// and is kept likewise.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "settings/own_mode.hpp"

namespace pelkora {

struct OwnModesRead {
    std::vector<OwnMode> modes;
    std::vector<nlohmann::ordered_json> left_out;  // the entries as they were
    std::vector<std::string> reasons;              // one per entry left out or member defaulted
};

// A value that is not an array gives nothing and one reason; the caller keeps it.
OwnModesRead read_own_modes(const nlohmann::ordered_json& value);

// Each mode's known members in order (a kept value in place of its default),
// then its other kept members.
nlohmann::ordered_json own_modes_to_json(const std::vector<OwnMode>& modes, bool with_kept);

}  // namespace pelkora
