/*
 * Turns the JSON of a provider choice into a ProviderChoice and back. Reading checks kind first,
 * since kind decides which other members are required, and an error names the value by `where`.
 * With keep_unknown the members left over go to kept, and writing with with_kept puts them back
 * after the known ones, so a file's extra members survive a read and a write.
 */
#include "settings/provider_json.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace pelkora {

namespace {

using json = nlohmann::ordered_json;

constexpr std::array<std::string_view, 3> kProviderMembers = {"kind", "base_url", "model"};

}  // namespace

Result<ProviderChoice> read_provider(const json& v, const std::string& where, bool keep_unknown) {
    if (!v.is_object()) return fail(where + ": expected an object");
    const auto kind = v.find("kind");
    if (kind == v.end()) return fail(where + ": kind is missing");
    ProviderChoice choice;
    // A kind that is no string equals neither text, so it ends in the failure below, not in an
    // exception.
    if (*kind == "openai_compatible") {
        choice.kind = ProviderKind::openai_compatible;
        for (const auto& [name, field] :
             {std::pair{"base_url", &choice.base_url}, std::pair{"model", &choice.model}}) {
            const auto it = v.find(name);
            if (it == v.end()) return fail(where + ": " + name + " is missing");
            if (!it->is_string()) return fail(where + "." + name + ": expected a string");
            *field = it->get<std::string>();
        }
    } else if (*kind != "gemini") {
        return fail(where + ".kind: expected \"gemini\" or \"openai_compatible\"");
    }
    if (!keep_unknown) return choice;
    for (const auto& [key, value] : v.items()) {
        // For gemini just kind is known: in {"kind": "gemini", "model": "x"} the model goes to
        // kept and is written back.
        const bool known = std::find(kProviderMembers.begin(), kProviderMembers.end(), key) !=
                               kProviderMembers.end() &&
                           (choice.kind == ProviderKind::openai_compatible || key == "kind");
        if (known) continue;
        if (!choice.kept.is_object()) choice.kept = json::object();
        choice.kept[key] = value;
    }
    return choice;
}

json provider_to_json(const ProviderChoice& choice, bool with_kept) {
    json out = json::object();
    const bool server = choice.kind == ProviderKind::openai_compatible;
    out["kind"] = server ? "openai_compatible" : "gemini";
    if (server) {
        out["base_url"] = choice.base_url;
        out["model"] = choice.model;
    }
    if (with_kept && choice.kept.is_object())
        for (const auto& [key, value] : choice.kept.items())
            if (!out.contains(key)) out[key] = value;
    return out;
}

}  // namespace pelkora
