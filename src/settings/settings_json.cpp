#include "settings/settings_json.hpp"

#include <array>
#include <cstddef>

#include "settings/own_modes_json.hpp"
#include "util/strict_json.hpp"
#include "util/text.hpp"

namespace pelkora {

namespace {

using json = nlohmann::json;

// Field order of the record, which is also the order of the array form.
constexpr std::array<std::string_view, 7> kFields = {
    "modes", "menu_hotkey", "answer_language", "model", "start_with_windows", "theme", "onboarded",
};

// Keys come from outside input; keep messages short however long they are.
std::string shown_key(std::string_view text) {
    constexpr std::size_t kMaxShown = 40;
    std::string shown = first_scalars(text, kMaxShown);
    if (shown.size() < text.size()) shown += "…";
    return "\"" + shown + "\"";
}

Result<std::string> read_text(const json& v, const std::string& where) {
    if (!v.is_string()) return fail(where + ": expected a string");
    return v.get<std::string>();
}

Result<bool> read_bool(const json& v, const std::string& where) {
    if (!v.is_boolean()) return fail(where + ": expected true or false");
    return v.get<bool>();
}

template <class Enum, class Parse>
Result<Enum> read_enum(const json& v, const std::string& where, Parse parse, const char* expected) {
    if (v.is_string())
        if (auto parsed = parse(v.get_ref<const std::string&>())) return *parsed;
    return fail(where + ": expected " + expected);
}

Result<std::optional<std::string>> read_hotkey(const json& v, const std::string& where) {
    if (v.is_null()) return std::optional<std::string>();
    if (!v.is_string()) return fail(where + ": expected a string or null");
    return std::optional<std::string>(v.get<std::string>());
}

Result<ModeSettings> read_mode_fields(const json& enabled, const json& hotkey, const json& place,
                                      const std::string& where) {
    auto e = read_bool(enabled, where + ".enabled");
    if (!e) return fail(std::move(e).error());
    auto h = read_hotkey(hotkey, where + ".hotkey");
    if (!h) return fail(std::move(h).error());
    auto p = read_enum<Place>(place, where + ".place", parse_place, "\"window\" or \"inline\"");
    if (!p) return fail(std::move(p).error());
    return ModeSettings{*e, std::move(*h), *p};
}

Result<ModeSettings> read_mode(const json& v, const std::string& where) {
    if (v.is_array()) {
        if (v.size() != 3) return fail(where + ": expected an array of 3 values");
        return read_mode_fields(v[0], v[1], v[2], where);
    }
    if (!v.is_object()) return fail(where + ": expected an object");
    const auto enabled = v.find("enabled");
    if (enabled == v.end()) return fail(where + ": enabled is missing");
    const auto place = v.find("place");
    if (place == v.end()) return fail(where + ": place is missing");
    const auto hotkey = v.find("hotkey");
    const json absent;  // an absent hotkey reads as null
    return read_mode_fields(*enabled, hotkey == v.end() ? absent : *hotkey, *place, where);
}

Result<std::map<ModeId, ModeSettings>> read_modes(const json& v) {
    if (!v.is_object()) return fail("modes: expected an object");
    std::map<ModeId, ModeSettings> modes;
    for (const auto& [key, entry] : v.items()) {
        const auto id = parse_mode_id(key);
        if (!id) return fail("modes: unknown mode id " + shown_key(key));
        auto mode = read_mode(entry, "modes." + key);
        if (!mode) return fail(std::move(mode).error());
        modes.emplace(*id, std::move(*mode));
    }
    return modes;
}

Result<ProviderChoice> read_provider(const json& v) {
    if (!v.is_object()) return fail("provider: expected an object");
    const auto kind = v.find("kind");
    if (kind == v.end()) return fail("provider: kind is missing");
    ProviderChoice choice;
    if (*kind == "gemini") return choice;
    if (*kind != "openai_compatible")
        return fail("provider.kind: expected \"gemini\" or \"openai_compatible\"");
    choice.kind = ProviderKind::openai_compatible;
    for (const auto& [name, field] :
         {std::pair{"base_url", &choice.base_url}, std::pair{"model", &choice.model}}) {
        const auto it = v.find(name);
        if (it == v.end()) return fail(std::string("provider: ") + name + " is missing");
        auto text = read_text(*it, std::string("provider.") + name);
        if (!text) return fail(std::move(text).error());
        *field = std::move(*text);
    }
    return choice;
}

// Each a line the menu's field could have sent: not blank, no control
// characters, no longer than an instruction may be.
Result<std::vector<std::string>> read_recent_instructions(const json& v) {
    constexpr std::size_t kInstructionMax = kOwnModeInstructionMax;
    if (!v.is_array()) return fail("recent_instructions: expected an array of strings");
    if (v.size() > kRecentInstructionsMax)
        return fail("recent_instructions: more than " + std::to_string(kRecentInstructionsMax) +
                    " entries");
    std::vector<std::string> out;
    for (const json& entry : v) {
        if (!entry.is_string()) return fail("recent_instructions: expected an array of strings");
        const auto& text = entry.get_ref<const std::string&>();
        bool one_line = true;
        for (const char c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) one_line = false;
        if (!one_line || trim_unicode_space(text).empty() || scalar_count(text) > kInstructionMax)
            return fail("recent_instructions: an entry is not a one-line instruction");
        out.push_back(text);
    }
    return out;
}

template <class T>
Result<void> assign(Result<T> read, T& field) {
    if (!read) return fail(std::move(read).error());
    field = std::move(*read);
    return {};
}

// Reads the field at `index` of kFields into `out`.
Result<void> read_field(std::size_t index, const json& v, Settings& out) {
    const std::string where(kFields[index]);
    switch (index) {
        case 0:
            return assign(read_modes(v), out.modes);
        case 1:
            return assign(read_text(v, where), out.menu_hotkey);
        case 2:
            return assign(
                read_enum<AnswerLanguage>(v, where, parse_answer_language, "\"lt\" or \"as_text\""),
                out.answer_language);
        case 3:
            return assign(read_text(v, where), out.model);
        case 4:
            return assign(read_bool(v, where), out.start_with_windows);
        case 5:
            return assign(read_enum<Theme>(v, where, parse_theme, "\"light\" or \"dark\""),
                          out.theme);
        case 6:
            return assign(read_bool(v, where), out.onboarded);
    }
    return {};
}

}  // namespace

Result<Settings> read_settings_value(const nlohmann::json& value,
                                     std::vector<std::string>* set_aside) {
    Settings settings = default_settings();
    if (value.is_array()) {
        if (value.size() > kFields.size())
            return fail("settings: expected an array of at most 7 values");
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto r = read_field(i, value[i], settings); !r) return fail(std::move(r).error());
        return settings;
    }
    if (!value.is_object()) return fail("settings: expected an object");
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        const auto it = value.find(kFields[i]);
        if (it == value.end()) continue;
        if (auto r = read_field(i, *it, settings); !r) return fail(std::move(r).error());
    }
    // Object form only: the array form predates these and stays as it was.
    if (const auto it = value.find("provider"); it != value.end()) {
        if (auto r = assign(read_provider(*it), settings.provider); !r)
            return fail(std::move(r).error());
    }
    if (const auto it = value.find("own_modes"); it != value.end()) {
        OwnModesRead own = read_own_modes(*it);
        if (!own.set_aside.empty()) {
            if (!set_aside) return fail(own.set_aside.front());
            set_aside->insert(set_aside->end(), own.set_aside.begin(), own.set_aside.end());
        }
        settings.own_modes = std::move(own.modes);
    }
    if (const auto it = value.find("ask_hotkey"); it != value.end()) {
        if (auto r = assign(read_hotkey(*it, "ask_hotkey"), settings.ask_hotkey); !r)
            return fail(std::move(r).error());
    }
    // Damaged, the list is set aside as a damaged own mode is: the rest stays.
    if (const auto it = value.find("recent_instructions"); it != value.end()) {
        auto recent = read_recent_instructions(*it);
        if (!recent) {
            if (!set_aside) return fail(std::move(recent).error());
            set_aside->push_back(recent.error().message);
        } else {
            settings.recent_instructions = std::move(*recent);
        }
    }
    return settings;
}

Result<Settings> read_settings_json(std::string_view json_text,
                                    std::vector<std::string>* set_aside) {
    auto parsed = parse_json_strict(json_text);
    if (!parsed) return fail(std::move(parsed).error());
    return read_settings_value(*parsed, set_aside);
}

void fill_missing_modes(Settings& settings) {
    for (ModeId id : kAllModes) settings.modes.try_emplace(id, default_mode_settings(id));
}

nlohmann::ordered_json settings_to_json(const Settings& settings) {
    using ojson = nlohmann::ordered_json;
    ojson modes = ojson::object();
    for (const auto& [id, mode] : settings.modes) {
        ojson entry = ojson::object();
        entry["enabled"] = mode.enabled;
        entry["hotkey"] = mode.hotkey ? ojson(*mode.hotkey) : ojson(nullptr);
        entry["place"] = place_text(mode.place);
        modes[std::string(mode_id_text(id))] = std::move(entry);
    }
    ojson out = ojson::object();
    out["modes"] = std::move(modes);
    out["menu_hotkey"] = settings.menu_hotkey;
    out["answer_language"] = answer_language_text(settings.answer_language);
    out["model"] = settings.model;
    out["start_with_windows"] = settings.start_with_windows;
    out["theme"] = theme_text(settings.theme);
    out["onboarded"] = settings.onboarded;
    // Absent means Gemini: a Gemini user's file stays byte for byte as it was.
    if (settings.provider.kind == ProviderKind::openai_compatible) {
        ojson provider = ojson::object();
        provider["kind"] = "openai_compatible";
        provider["base_url"] = settings.provider.base_url;
        provider["model"] = settings.provider.model;
        out["provider"] = std::move(provider);
    }
    // A file without own modes stays byte for byte what it was before they existed.
    if (!settings.own_modes.empty()) out["own_modes"] = own_modes_to_json(settings.own_modes);
    if (settings.ask_hotkey) out["ask_hotkey"] = *settings.ask_hotkey;
    if (!settings.recent_instructions.empty())
        out["recent_instructions"] = settings.recent_instructions;
    return out;
}

std::string settings_to_text(const Settings& settings) {
    // Texts read from JSON are valid UTF-8; replacing keeps a record built
    // in code with stray bytes from throwing here.
    return settings_to_json(settings).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace pelkora
