/*
 * Reads the user's own modes from JSON and writes them back without losing what could not be read.
 * Reading sorts trouble into two grades: an entry with a bad id, name or instruction, or without
 * place or enabled, is left out whole, while any other unreadable member falls back to its default
 * and its raw value goes into the mode's `kept`. Writing puts those kept values back where the
 * mode still has the default. Each problem adds a line to `reasons`, with the entry's index in
 * front.
 */
#include "settings/own_modes_json.hpp"

#include <set>

#include "settings/provider_json.hpp"
#include "util/result.hpp"
#include "util/text.hpp"
#include "values/mode_ref.hpp"

namespace pelkora {

namespace {

using json = nlohmann::ordered_json;

// Members not in this list go into `kept` untouched. A member that read_entry learns to read has
// to be added here too, or its value would be kept as unknown as well.
constexpr const char* kMembers[] = {"id",    "name",   "description", "instruction",
                                    "place", "hotkey", "enabled",     "provider"};

// A missing optional member gives an empty string, but one that is present and wrong is an error,
// so the caller can tell the two apart. The limit counts characters, not bytes, and the text comes
// back untrimmed.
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

// A member present with a value this version cannot read: the mode keeps its
// default for it, and the value is kept for the file.
void keep_member(OwnMode& mode, const json& entry, const char* key, std::string reason,
                 const std::string& where, std::vector<std::string>& reasons) {
    if (!mode.kept.is_object()) mode.kept = json::object();
    // at() throws for an absent key, so this may be called only for a member that the entry has.
    mode.kept[key] = entry.at(key);
    reasons.push_back(where + ": " + std::move(reason));
}

Result<OwnMode> read_entry(const json& entry, const std::string& where,
                           std::vector<std::string>& reasons) {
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
    auto instruction = text_field(entry, "instruction", kOwnModeInstructionMax, true, false);
    if (!instruction) return fail(std::move(instruction).error());
    mode.instruction = std::move(*instruction);

    // Place and enabled must be present, yet an unreadable value in either is tolerated further
    // down. Both are looked up before anything is kept, so an entry that fails has added no
    // reasons.
    const auto place = entry.find("place");
    if (place == entry.end()) return fail("place is missing");
    const auto enabled = entry.find("enabled");
    if (enabled == entry.end()) return fail("enabled is missing");

    // From here on nothing rejects the entry; a bad value only adds a reason.
    std::vector<std::string> own_reasons;
    if (auto description = text_field(entry, "description", kOwnModeDescriptionMax, false, true))
        mode.description = std::move(*description);
    else
        keep_member(mode, entry, "description", description.error().message, where, own_reasons);

    const auto parsed_place =
        place->is_string() ? parse_place(place->get_ref<const std::string&>()) : std::nullopt;
    if (parsed_place)
        mode.place = *parsed_place;
    else
        keep_member(mode, entry, "place", "place: expected \"window\" or \"inline\"", where,
                    own_reasons);

    // A null hotkey and a missing one both mean none, and neither is a problem to report.
    if (const auto hotkey = entry.find("hotkey"); hotkey != entry.end() && !hotkey->is_null()) {
        if (hotkey->is_string())
            mode.hotkey = hotkey->get<std::string>();
        else
            keep_member(mode, entry, "hotkey", "hotkey: expected a string or null", where,
                        own_reasons);
    }

    if (enabled->is_boolean())
        mode.enabled = enabled->get<bool>();
    else
        keep_member(mode, entry, "enabled", "enabled: expected true or false", where, own_reasons);

    if (const auto provider = entry.find("provider"); provider != entry.end()) {
        if (auto choice = read_provider(*provider, "provider", true))
            mode.provider = std::move(*choice);
        else
            keep_member(mode, entry, "provider", choice.error().message, where, own_reasons);
    }

    for (const auto& [key, value] : entry.items()) {
        bool known = false;
        for (const char* k : kMembers) known = known || key == k;
        if (known) continue;
        if (!mode.kept.is_object()) mode.kept = json::object();
        mode.kept[key] = value;
    }
    reasons.insert(reasons.end(), own_reasons.begin(), own_reasons.end());
    return mode;
}

}  // namespace

OwnModesRead read_own_modes(const json& value) {
    OwnModesRead out;
    if (!value.is_array()) {
        out.reasons.emplace_back("own_modes: expected an array");
        return out;
    }
    std::set<std::string> ids;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string where = "own_modes[" + std::to_string(i) + "]";
        // The raw entry is stored along with the reason, so the caller still has everything an
        // omitted mode contained.
        const auto leave_out = [&](const std::string& reason) {
            out.reasons.push_back(where + ": " + reason);
            out.left_out.push_back(value[i]);
        };
        // The limit counts modes accepted so far, not entries seen. Of 21 entries with the third
        // unreadable, the last finds 19 modes and is still read.
        if (out.modes.size() == kOwnModesMax) {
            leave_out("more than " + std::to_string(kOwnModesMax) + " own modes");
            continue;
        }
        // Held apart until the id is known to be new, so a duplicate reports only that it is one.
        std::vector<std::string> reasons;
        auto mode = read_entry(value[i], where, reasons);
        if (!mode) {
            leave_out(mode.error().message);
            continue;
        }
        // The first readable entry with an id wins. An entry that failed above never reaches the
        // set, so it does not block a later one with the same id.
        if (!ids.insert(mode->id).second) {
            leave_out("id \"" + mode->id + "\" is given twice");
            continue;
        }
        out.reasons.insert(out.reasons.end(), reasons.begin(), reasons.end());
        out.modes.push_back(std::move(*mode));
    }
    return out;
}

json own_modes_to_json(const std::vector<OwnMode>& modes, bool with_kept) {
    json out = json::array();
    for (const OwnMode& m : modes) {
        const bool has_kept = with_kept && m.kept.is_object();
        // A kept value stands in while the mode still has the default it was given.
        const auto put = [&](const char* key, json value, bool at_default) {
            // Say the file had "corner" as the place: reading gave window and kept "corner", so
            // "corner" is written back. Once the mode is set to inline, "inline" is written
            // instead.
            if (has_kept && at_default && m.kept.contains(key)) value = m.kept.at(key);
            return value;
        };
        json entry = json::object();
        entry["id"] = m.id;
        entry["name"] = m.name;
        // The conditions passed here and below repeat OwnMode's own defaults. If a default changes
        // there, its condition must change too, or a kept value would replace a real setting or be
        // dropped.
        entry["description"] = put("description", m.description, m.description.empty());
        entry["instruction"] = m.instruction;
        entry["place"] = put("place", place_text(m.place), m.place == Place::window);
        entry["hotkey"] = put("hotkey", m.hotkey ? json(*m.hotkey) : json(nullptr), !m.hotkey);
        entry["enabled"] = put("enabled", m.enabled, m.enabled);
        // With neither a server nor a kept value the key is left out altogether, which reads back
        // as no server of its own.
        if (m.provider)
            entry["provider"] = provider_to_json(*m.provider, with_kept);
        else if (has_kept && m.kept.contains("provider"))
            entry["provider"] = m.kept.at("provider");
        // Adds the unknown members. Keys already written are passed over, so an old kept value
        // cannot overwrite a member that has since been set.
        if (has_kept)
            for (const auto& [key, value] : m.kept.items())
                if (!entry.contains(key)) entry[key] = value;
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace pelkora
