#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.hpp"
#include "util/result.hpp"

namespace pelkora {

// Reads settings: object (or array) form, absent keys default, unknown keys
// skipped, repeated keys / wrong types / unknown values / unknown mode ids /
// a damaged own mode rejected. Modes the input does not list are not added.
// With set_aside given (the file's reading), nothing but a value that is no
// settings object at all (or an array form that breaks a rule) is rejected:
// what this version does not know (members, mode ids) and values it cannot
// read are kept in the record's KeptJson parts for the file, the record takes
// the defaults in their place, an own mode that cannot be read is left out of
// the record and kept likewise, and a reason is added for each of them.
Result<Settings> read_settings_json(std::string_view json_text,
                                    std::vector<std::string>* set_aside = nullptr);
// The same over an already parsed value (duplicate keys must have been
// rejected by the parser, see parse_json_strict).
Result<Settings> read_settings_value(const nlohmann::json& value,
                                     std::vector<std::string>* set_aside = nullptr);

// Adds every catalogue mode the record lacks, with its defaults.
void fill_missing_modes(Settings& settings);

// A record read from a command's argument takes over what the record in force
// keeps for the file (the argument's view never held it); a kept value of a
// known member goes only while the new record still has that member's
// default. Own modes in force that the new record no longer has join its
// retired ids.
void keep_unknown_parts(Settings& next, const Settings& current);

// The file's bytes: two-space pretty print, no trailing newline, keys in
// table order, hotkey null written, then what the record keeps.
std::string settings_to_text(const Settings& settings);
// The same record as a JSON value with keys in table order, without what it
// keeps for the file (for commands).
nlohmann::ordered_json settings_to_json(const Settings& settings);

}  // namespace pelkora
