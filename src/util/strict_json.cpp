#include "util/strict_json.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelkora {

Result<nlohmann::json> parse_json_strict(std::string_view text) {
    using json = nlohmann::json;
    // One set of seen keys per open object; arrays do not open a scope.
    std::vector<std::set<std::string>> scopes;
    // Optional, not empty-string: the empty name is a key like any other.
    std::optional<std::string> repeated;
    auto callback = [&](int /*depth*/, json::parse_event_t event, json& parsed) {
        switch (event) {
            case json::parse_event_t::object_start:
                scopes.emplace_back();
                break;
            case json::parse_event_t::object_end:
                if (!scopes.empty()) scopes.pop_back();
                break;
            case json::parse_event_t::key:
                if (!scopes.empty() && !scopes.back().insert(parsed.get<std::string>()).second &&
                    !repeated)
                    repeated = parsed.get<std::string>();
                break;
            default:
                break;
        }
        return true;
    };
    try {
        json value = json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true,
                                 /*ignore_comments=*/false);
        if (repeated) return fail("repeated key \"" + *repeated + "\"");
        return value;
    } catch (const json::exception& e) {
        return fail(std::string(e.what()));
    }
}

}  // namespace pelkora
