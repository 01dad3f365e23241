#include "util/strict_json.hpp"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pelkora {

namespace {

template <class json>
Result<json> parse_strict(std::string_view text) {
    // One set of seen keys per open object; arrays do not open a scope.
    std::vector<std::set<std::string>> scopes;
    // Optional, not empty-string: the empty name is a key like any other.
    std::optional<std::string> repeated;
    bool too_deep = false;
    auto callback = [&](int depth, typename json::parse_event_t event, json& parsed) {
        // Parsing keeps its own stack, but copying, comparing or writing a
        // value recurses once per level: a deep enough document would
        // overflow the thread's stack there. Nothing past the limit is kept.
        const bool opens =
            event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
        if (opens && depth >= kMaxJsonDepth) {
            too_deep = true;
            return false;
        }
        switch (event) {
            case json::parse_event_t::object_start:
                scopes.emplace_back();
                break;
            case json::parse_event_t::object_end:
                if (!scopes.empty()) scopes.pop_back();
                break;
            case json::parse_event_t::key:
                if (!scopes.empty() &&
                    !scopes.back().insert(parsed.template get<std::string>()).second && !repeated)
                    repeated = parsed.template get<std::string>();
                break;
            default:
                break;
        }
        return true;
    };
    try {
        json value = json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true,
                                 /*ignore_comments=*/false);
        if (too_deep)
            return fail("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        if (repeated) return fail("repeated key \"" + *repeated + "\"");
        return value;
    } catch (const typename json::exception& e) {
        return fail(std::string(e.what()));
    }
}

}  // namespace

Result<nlohmann::json> parse_json_strict(std::string_view text) {
    return parse_strict<nlohmann::json>(text);
}

Result<nlohmann::ordered_json> parse_ordered_json_strict(std::string_view text) {
    return parse_strict<nlohmann::ordered_json>(text);
}

}  // namespace pelkora
