#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.hpp"
#include "util/result.hpp"

namespace pelkora {

// Reads settings by the file's rules: object (or array) form, absent keys
// default, unknown keys skipped, repeated keys / wrong types / unknown mode ids
// rejected. Modes the input does not list are not added here.
// A damaged own mode is an error too, unless set_aside is given: then the
// entry is left out, its reason added there, and everything else read.
Result<Settings> read_settings_json(std::string_view json_text,
                                    std::vector<std::string>* set_aside = nullptr);
// The same over an already parsed value (duplicate keys must have been
// rejected by the parser, see parse_json_strict).
Result<Settings> read_settings_value(const nlohmann::json& value,
                                     std::vector<std::string>* set_aside = nullptr);

// Adds every catalogue mode the record lacks, with its defaults.
void fill_missing_modes(Settings& settings);

// The file's bytes: two-space pretty print, no trailing newline, keys in
// table order, hotkey null written.
std::string settings_to_text(const Settings& settings);
// The same record as a JSON value with keys in table order (for commands).
nlohmann::ordered_json settings_to_json(const Settings& settings);

}  // namespace pelkora
