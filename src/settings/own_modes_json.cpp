#include "settings/own_modes_json.hpp"

#include <set>

#include "util/result.hpp"
#include "util/text.hpp"
#include "values/mode_ref.hpp"

namespace pelkora {

namespace {

using json = nlohmann::json;

Result<std::string> text_field(const json& entry, const char* key, std::size_t max_chars,
                               bool required, bool one_line) {
    const auto it = entry.find(key);
    if (it == entry.end()) {
        if (required) return fail(std::string(key) + " is missing");
        return std::string();
    }
    if (!it->is_string()) return fail(std::string(key) + ": expected a string");
    const auto& text = it->get_ref<const std::string&>();
    if (required && trim_unicode_space(text).empty()) return fail(std::string(key) + " is empty");
    if (scalar_count(text) > max_chars)
        return fail(std::string(key) + ": longer than " + std::to_string(max_chars) +
                    " characters");
    if (one_line && text.find_first_of("\r\n") != std::string::npos)
        return fail(std::string(key) + ": more than one line");
    return text;
}

Result<OwnMode> read_entry(const json& entry) {
    if (!entry.is_object()) return fail("expected an object");
    OwnMode mode;
    const auto id = entry.find("id");
    if (id == entry.end()) return fail("id is missing");
    if (!id->is_string() || !is_own_mode_id(id->get_ref<const std::string&>()))
        return fail("id: expected 1 to 32 of a-z, 0-9 and _, not a built-in mode's id");
    mode.id = id->get<std::string>();

    auto name = text_field(entry, "name", kOwnModeNameMax, true, true);
    if (!name) return fail(std::move(name).error());
    mode.name = std::move(*name);
    auto description = text_field(entry, "description", kOwnModeDescriptionMax, false, true);
    if (!description) return fail(std::move(description).error());
    mode.description = std::move(*description);
    auto instruction = text_field(entry, "instruction", kOwnModeInstructionMax, true, false);
    if (!instruction) return fail(std::move(instruction).error());
    mode.instruction = std::move(*instruction);

    const auto place = entry.find("place");
    if (place == entry.end()) return fail("place is missing");
    const auto parsed_place =
        place->is_string() ? parse_place(place->get_ref<const std::string&>()) : std::nullopt;
    if (!parsed_place) return fail("place: expected \"window\" or \"inline\"");
    mode.place = *parsed_place;

    if (const auto hotkey = entry.find("hotkey"); hotkey != entry.end() && !hotkey->is_null()) {
        if (!hotkey->is_string()) return fail("hotkey: expected a string or null");
        mode.hotkey = hotkey->get<std::string>();
    }

    const auto enabled = entry.find("enabled");
    if (enabled == entry.end()) return fail("enabled is missing");
    if (!enabled->is_boolean()) return fail("enabled: expected true or false");
    mode.enabled = enabled->get<bool>();
    return mode;
}

}  // namespace

OwnModesRead read_own_modes(const json& value) {
    OwnModesRead out;
    if (!value.is_array()) {
        out.set_aside.emplace_back("own_modes: expected an array");
        return out;
    }
    std::set<std::string> ids;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string where = "own_modes[" + std::to_string(i) + "]";
        if (out.modes.size() == kOwnModesMax) {
            out.set_aside.push_back(where + ": more than " + std::to_string(kOwnModesMax) +
                                    " own modes");
            continue;
        }
        auto mode = read_entry(value[i]);
        if (!mode) {
            out.set_aside.push_back(where + ": " + mode.error().message);
            continue;
        }
        if (!ids.insert(mode->id).second) {
            out.set_aside.push_back(where + ": id \"" + mode->id + "\" is given twice");
            continue;
        }
        out.modes.push_back(std::move(*mode));
    }
    return out;
}

nlohmann::ordered_json own_modes_to_json(const std::vector<OwnMode>& modes) {
    using ojson = nlohmann::ordered_json;
    ojson out = ojson::array();
    for (const OwnMode& m : modes) {
        ojson entry = ojson::object();
        entry["id"] = m.id;
        entry["name"] = m.name;
        entry["description"] = m.description;
        entry["instruction"] = m.instruction;
        entry["place"] = place_text(m.place);
        entry["hotkey"] = m.hotkey ? ojson(*m.hotkey) : ojson(nullptr);
        entry["enabled"] = m.enabled;
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace pelkora
