#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "settings/settings.hpp"
#include "util/result.hpp"

namespace pelkora {

// Reads settings by the file's rules: object (or array) form, absent keys
// default, unknown keys skipped, repeated keys / wrong types / unknown mode ids
// rejected. Modes the input does not list are not added here.
Result<Settings> read_settings_json(std::string_view json_text);
// The same over an already parsed value (duplicate keys must have been
// rejected by the parser, see parse_json_strict).
Result<Settings> read_settings_value(const nlohmann::json& value);

// Adds every catalogue mode the record lacks, with its defaults.
void fill_missing_modes(Settings& settings);

// The file's bytes: two-space pretty print, no trailing newline, keys in
// table order, hotkey null written.
std::string settings_to_text(const Settings& settings);
// The same record as a JSON value with keys in table order (for commands).
nlohmann::ordered_json settings_to_json(const Settings& settings);

}  // namespace pelkora
