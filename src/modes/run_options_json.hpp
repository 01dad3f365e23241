#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "modes/prompt.hpp"
#include "util/result.hpp"

namespace pelkora {

// An object with tone, style, direction, context and instruction (string or
// null, absent = null, other keys ignored) or an array of exactly the first
// four values.
Result<RunOptions> read_run_options(const nlohmann::json& value);
// Same, from JSON text; a repeated key rejects.
Result<RunOptions> read_run_options(std::string_view json_text);
// Without these a std::string or literal argument would be ambiguous between
// the two overloads above (json converts from both).
inline Result<RunOptions> read_run_options(const std::string& json_text) {
    return read_run_options(std::string_view(json_text));
}
inline Result<RunOptions> read_run_options(const char* json_text) {
    return read_run_options(std::string_view(json_text));
}

// Keys in the order tone, style, direction, context; then instruction when given.
nlohmann::ordered_json run_options_to_json(const RunOptions& options);

}  // namespace pelkora
