#pragma once
// The settings' own_modes array, read entry by entry: a damaged entry is set
// aside with its reason and the others are kept.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "settings/own_mode.hpp"

namespace pelkora {

struct OwnModesRead {
    std::vector<OwnMode> modes;
    std::vector<std::string> set_aside;  // one reason per entry left out
};

// Entries beyond the twentieth, a second entry with an id already read, and
// an entry that breaks any rule of its fields are set aside; a value that is
// not an array sets aside the whole list.
OwnModesRead read_own_modes(const nlohmann::json& value);

nlohmann::ordered_json own_modes_to_json(const std::vector<OwnMode>& modes);

}  // namespace pelkora
