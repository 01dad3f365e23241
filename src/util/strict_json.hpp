#pragma once
// JSON parsing that rejects an object key given twice, at any depth, and
// arrays and objects nested deeper than any document of ours needs.

#include <nlohmann/json.hpp>
#include <string_view>

#include "util/result.hpp"

namespace pelkora {

// Far beyond the few levels our documents use, far below what the stack takes.
inline constexpr int kMaxJsonDepth = 256;

// One JSON document, white space allowed around it and nothing else after.
// The error message is the parser's description (with position) or names the
// repeated key.
Result<nlohmann::json> parse_json_strict(std::string_view text);
// The same, keeping the members of each object in the order written.
Result<nlohmann::ordered_json> parse_ordered_json_strict(std::string_view text);

}  // namespace pelkora
