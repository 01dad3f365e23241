/*
 * Reads the settings record from JSON and writes it back with the parts this version cannot read.
 * Both ways in end in read_value, where a Leeway picks the manner: with a list for reasons,
 * unreadable values are kept and defaults used; without one they fail the read, though history,
 * retired ids and the review flag are lenient either way. keep_unknown_parts carries kept parts
 * from the current record to a changed one, dropping those whose field has changed. to_json then
 * writes a kept value where the record still has the default, or leaves kept parts out when they
 * are not wanted.
 */
#include "settings/settings_json.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "settings/own_modes_json.hpp"
#include "settings/provider_json.hpp"
#include "util/strict_json.hpp"
#include "util/text.hpp"
#include "values/mode_ref.hpp"

namespace pelkora {

namespace {

using json = nlohmann::ordered_json;

// Field order of the record, which is also the order of the array form.
constexpr std::array<std::string_view, 7> kFields = {
    "modes", "menu_hotkey", "answer_language", "model", "start_with_windows", "theme", "onboarded",
};

// Keys come from outside input; keep messages short however long they are.
std::string shown_key(std::string_view text) {
    // A key of 50 ASCII letters is shown as its first 40 and an ellipsis; comparing the sizes
    // tells whether something was cut.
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

// A value that is no string and a string that parse does not know end in the same message, which
// lists the accepted texts.
template <class Enum, class Parse>
Result<Enum> read_enum(const json& v, const std::string& where, Parse parse, const char* expected) {
    if (v.is_string())
        if (auto parsed = parse(v.get_ref<const std::string&>())) return *parsed;
    return fail(where + ": expected " + expected);
}

// Null is a successful read of no hotkey, distinct from a failure, so callers must test the Result
// before the optional inside it. The text is not checked to be a real key combination here.
Result<std::optional<std::string>> read_hotkey(const json& v, const std::string& where) {
    if (v.is_null()) return std::optional<std::string>();
    if (!v.is_string()) return fail(where + ": expected a string or null");
    return std::optional<std::string>(v.get<std::string>());
}

// The strict reader of the three members, shared by the array form and by objects read without
// leeway. It stops at the first unreadable member, and the mode it returns has neither kept parts
// nor a provider; read_mode_object adds the provider itself.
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

// What the reader does with what it cannot read. Without a place for the
// reasons (a command's argument) anything unreadable fails the whole read;
// with one (the file) the value is kept for the file, the record takes its
// default, and the reason is added.
struct Leeway {
    std::vector<std::string>* reasons = nullptr;
    bool given() const { return reasons != nullptr; }
    // Dereferences the list, so it may be called only after given() has been found true.
    void note(std::string reason) const { reasons->push_back(std::move(reason)); }
};

// Only the file keeps: a command's argument has nothing to give back.
void keep(const Leeway& leeway, KeptJson& kept, const std::string& key, const json& value) {
    if (!leeway.given()) return;
    // kept stays null until the first value arrives, as null is the sign that nothing is kept.
    if (!kept.is_object()) kept = json::object();
    kept[key] = value;
}

// Members outside this list are kept as unknown. review is in it although it has no field of its
// own: it is folded into place on reading and written again from place, so keeping it too would
// bring back a flag the user has turned off.
constexpr std::array<std::string_view, 5> kModeMembers = {"enabled", "hotkey", "place", "provider",
                                                          "review"};

// Only true turns the review on: any other value, or a mode that has none,
// leaves the place as written.
void read_review(const json& v, ModeId id, ModeSettings& mode) {
    // Must run after place has been read, because it overwrites it: {"place": "window", "review":
    // true} gives Place::review for a mode that may_review accepts. The comparison is with the
    // JSON value true, so 1 and "true" do not count.
    const auto review = v.find("review");
    if (review != v.end() && *review == true && may_review(id)) mode.place = Place::review;
}

// A mode's entry object: enabled and place must be there (else the whole entry
// is unreadable); a member that is there but cannot be read takes the mode's
// default, and is kept.
Result<ModeSettings> read_mode_object(const json& v, ModeId id, const std::string& where,
                                      const Leeway& leeway) {
    const auto enabled = v.find("enabled");
    if (enabled == v.end()) return fail(where + ": enabled is missing");
    const auto place = v.find("place");
    if (place == v.end()) return fail(where + ": place is missing");
    const auto hotkey = v.find("hotkey");
    const json absent;  // an absent hotkey reads as null
    const auto provider = v.find("provider");
    // Strict reading ignores members it does not know, since there is no file to give them back
    // to, but a provider that is there and unreadable fails the whole mode.
    if (!leeway.given()) {
        auto mode = read_mode_fields(*enabled, hotkey == v.end() ? absent : *hotkey, *place, where);
        if (mode && provider != v.end()) {
            auto choice = read_provider(*provider, where + ".provider", false);
            if (!choice) return fail(std::move(choice).error());
            mode->provider = std::move(*choice);
        }
        if (mode) read_review(v, id, *mode);
        return mode;
    }

    ModeSettings mode = default_mode_settings(id);
    mode.hotkey.reset();  // absent, or unreadable, reads as null
    // Three outcomes: an absent member leaves the field as set above, a readable one replaces it,
    // and an unreadable one leaves the field and puts the raw value in mode.kept under the same
    // key, where to_json looks for it.
    const auto member = [&](const char* key, auto read, auto& field) {
        const auto it = v.find(key);
        if (it == v.end()) return;
        auto r = read(*it, where + "." + key);
        if (r) {
            field = std::move(*r);
            return;
        }
        keep(leeway, mode.kept, key, *it);
        leeway.note(r.error().message + "; the default is used and the value kept");
    };
    member("enabled", read_bool, mode.enabled);
    member("hotkey", read_hotkey, mode.hotkey);
    member(
        "place",
        [](const json& p, const std::string& w) {
            return read_enum<Place>(p, w, parse_place, "\"window\" or \"inline\"");
        },
        mode.place);
    if (provider != v.end()) {
        // An unreadable provider leaves mode.provider empty, which means the settings' own
        // provider; the raw value waits in mode.kept.
        if (auto choice = read_provider(*provider, where + ".provider", true)) {
            mode.provider = std::move(*choice);
        } else {
            keep(leeway, mode.kept, "provider", *provider);
            leeway.note(choice.error().message + "; the default server is used and the value kept");
        }
    }
    for (const auto& [key, value] : v.items())
        if (std::find(kModeMembers.begin(), kModeMembers.end(), key) == kModeMembers.end())
            keep(leeway, mode.kept, key, value);
    read_review(v, id, mode);
    return mode;
}

Result<ModeSettings> read_mode(const json& v, ModeId id, const std::string& where,
                               const Leeway& leeway) {
    if (v.is_array()) {
        // The array form is enabled, hotkey, place, as in [true, null, "window"]. It has no member
        // names to keep a single bad value under, so one bad value fails the entry even with
        // leeway, and read_modes then keeps the array whole.
        if (v.size() != 3) return fail(where + ": expected an array of 3 values");
        return read_mode_fields(v[0], v[1], v[2], where);
    }
    if (!v.is_object()) return fail(where + ": expected an object");
    return read_mode_object(v, id, where, leeway);
}

Result<void> read_modes(const json& v, Settings& out, const Leeway& leeway) {
    if (!v.is_object()) return fail("modes: expected an object");
    // Both are filled aside and moved into out at the end, so a failure part way leaves out's
    // modes as they were. The new map replaces the old one: a mode the object does not mention is
    // missing from the record until fill_missing_modes adds it.
    std::map<ModeId, ModeSettings> modes;
    KeptJson kept;
    for (const auto& [key, entry] : v.items()) {
        const auto id = parse_mode_id(key);
        if (!id) {
            // A mode of a newer version: its entry goes back into the file as it was.
            if (!leeway.given()) return fail("modes: unknown mode id " + shown_key(key));
            leeway.note("modes: " + shown_key(key) +
                        " is no mode of this version; its entry is kept as it is");
            keep(leeway, kept, key, entry);
            continue;
        }
        auto mode = read_mode(entry, *id, "modes." + key, leeway);
        if (!mode) {
            if (!leeway.given()) return fail(std::move(mode).error());
            leeway.note(mode.error().message + "; the mode's defaults are used and its entry kept");
            keep(leeway, kept, key, entry);
            // The mode gets its defaults here while its raw entry waits in kept; to_json writes
            // the raw entry for as long as the mode still equals those defaults.
            modes.emplace(*id, default_mode_settings(*id));
            continue;
        }
        modes.emplace(*id, std::move(*mode));
    }
    out.modes = std::move(modes);
    out.kept_modes = std::move(kept);
    return {};
}

std::vector<std::string> read_retired_ids(const json& v) {
    std::vector<std::string> ids;
    if (!v.is_array()) return ids;
    for (const auto& id : v)
        if (id.is_string() && is_own_mode_id(id.get_ref<const std::string&>()))
            ids.push_back(id.get<std::string>());
    return ids;
}

// Each of the history's keys stands alone: a damaged value gives its
// default and leaves the rest of the file in force.
HistorySettings read_history(const json& object) {
    HistorySettings history;
    if (const auto it = object.find("history"); it != object.end() && it->is_boolean())
        history.keep = it->get<bool>();
    // Null is a choice of its own, no time limit, whereas a number that is not offered leaves the
    // default: 90 gives 90 days, 45 leaves 30.
    if (const auto it = object.find("history_days"); it != object.end()) {
        if (it->is_null())
            history.days = std::nullopt;
        else if (it->is_number_integer())
            for (int choice : kHistoryDayChoices)
                if (*it == choice) history.days = choice;
    }
    // The range is checked on the JSON number before the conversion to int, so a huge value cannot
    // overflow: 0 and 100001 both leave 1000, while 100000 is taken.
    if (const auto it = object.find("history_max_entries");
        it != object.end() && it->is_number_integer() && *it >= 1 && *it <= kHistoryMaxEntriesLimit)
        history.max_entries = it->get<int>();
    return history;
}

// Each a line the menu's field could have sent: not blank, no control
// characters, no longer than an instruction may be.
Result<std::vector<std::string>> read_recent_instructions(const json& v) {
    constexpr std::size_t kInstructionMax = kOwnModeInstructionMax;
    if (!v.is_array()) return fail("recent_instructions: expected an array of strings");
    // One bad entry fails the list as a whole, and likewise an eleventh entry is a failure, not a
    // reason to cut the list.
    if (v.size() > kRecentInstructionsMax)
        return fail("recent_instructions: more than " + std::to_string(kRecentInstructionsMax) +
                    " entries");
    std::vector<std::string> out;
    for (const json& entry : v) {
        if (!entry.is_string()) return fail("recent_instructions: expected an array of strings");
        const auto& text = entry.get_ref<const std::string&>();
        bool one_line = true;
        // The cast matters where char is signed: the first byte of é, 0xC3, would be -61 and count
        // as a control character. Bytes of multi-byte UTF-8 characters are 0x80 or more, so
        // checking byte by byte does not hit them.
        for (const char c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) one_line = false;
        if (!one_line || trim_unicode_space(text).empty() || scalar_count(text) > kInstructionMax)
            return fail("recent_instructions: an entry is not a one-line instruction");
        out.push_back(text);
    }
    return out;
}

// Moves a read value into its field, or passes the error on and leaves the field alone; this is
// how a field that cannot be read still holds its default in read_object.
template <class T>
Result<void> assign(Result<T> read, T& field) {
    if (!read) return fail(std::move(read).error());
    field = std::move(*read);
    return {};
}

// Reads the field at `index` of kFields into `out`.
Result<void> read_field(std::size_t index, const json& v, Settings& out, const Leeway& leeway) {
    const std::string where(kFields[index]);
    // The case numbers are positions in kFields, so the two must change together. An index without
    // a case returns success and sets nothing, so a field added to kFields alone would be silently
    // ignored.
    switch (index) {
        case 0:
            return read_modes(v, out, leeway);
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

constexpr std::string_view kProvider = "provider";
constexpr std::string_view kOwnModes = "own_modes";
constexpr std::string_view kRetired = "retired_own_ids";
constexpr std::string_view kAskHotkey = "ask_hotkey";
constexpr std::string_view kRecent = "recent_instructions";
constexpr std::string_view kRegionHotkey = "region_hotkey";
constexpr std::string_view kHideFromCapture = "hide_from_capture";

constexpr std::array<std::string_view, 3> kHistoryKeys = {"history", "history_days",
                                                          "history_max_entries"};

// A key read by name in read_object has to be listed here, or it would be kept as unknown as well
// as read; to_json would then write the kept copy whenever the key itself is left out, even after
// the user has cleared it.
bool is_top_level_key(std::string_view key) {
    return std::find(kFields.begin(), kFields.end(), key) != kFields.end() || key == kProvider ||
           key == kOwnModes || key == kRetired || key == kAskHotkey || key == kRecent ||
           key == kRegionHotkey || key == kHideFromCapture ||
           std::find(kHistoryKeys.begin(), kHistoryKeys.end(), key) != kHistoryKeys.end();
}

Result<Settings> read_object(const json& value, const Leeway& leeway) {
    Settings settings = default_settings();
    // A value this version cannot read: the field keeps its default, the value stays for the file.
    const auto unreadable = [&](std::string_view key, const json& raw, Error error) -> bool {
        // False tells the caller to fail the whole read; true means the value is kept and noted,
        // and reading goes on with the default.
        if (!leeway.given()) return false;
        keep(leeway, settings.kept, std::string(key), raw);
        leeway.note(error.message + "; the default is used and the value kept");
        return true;
    };
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        const auto it = value.find(kFields[i]);
        if (it == value.end()) continue;
        if (auto r = read_field(i, *it, settings, leeway); !r) {
            if (!unreadable(kFields[i], *it, r.error())) return fail(std::move(r).error());
        }
    }
    // Object form only: the array form predates these and stays as it was.
    if (const auto it = value.find(kProvider); it != value.end()) {
        if (auto r = assign(read_provider(*it, std::string(kProvider), leeway.given()),
                            settings.provider);
            !r)
            if (!unreadable(kProvider, *it, r.error())) return fail(std::move(r).error());
    }
    if (const auto it = value.find(kOwnModes); it != value.end()) {
        OwnModesRead own = read_own_modes(*it);
        if (!own.reasons.empty()) {
            // read_own_modes takes no leeway and just collects reasons, so strictness is applied
            // here: its first reason becomes the error of the whole read.
            if (!leeway.given()) return fail(own.reasons.front());
            for (auto& reason : own.reasons) leeway.note(std::move(reason));
        }
        // A value that is no array has no entries to leave out, so it is kept whole under its own
        // key; unreadable entries of an array go to kept_own_modes below.
        if (!it->is_array()) keep(leeway, settings.kept, std::string(kOwnModes), *it);
        if (leeway.given())
            settings.kept_own_modes = std::move(own.left_out);
        else
            for (OwnMode& mode : own.modes) {
                // Kept parts come from the file alone, so whatever read_own_modes kept from a
                // command's argument is removed, from the mode and from its provider.
                mode.kept = nullptr;
                if (mode.provider) mode.provider->kept = nullptr;
            }
        settings.own_modes = std::move(own.modes);
    }
    if (const auto it = value.find(kRetired); it != value.end())
        settings.retired_own_ids = read_retired_ids(*it);
    if (const auto it = value.find(kAskHotkey); it != value.end()) {
        if (auto r = assign(read_hotkey(*it, std::string(kAskHotkey)), settings.ask_hotkey); !r)
            if (!unreadable(kAskHotkey, *it, r.error())) return fail(std::move(r).error());
    }
    if (const auto it = value.find(kRegionHotkey); it != value.end()) {
        if (auto r = assign(read_hotkey(*it, std::string(kRegionHotkey)), settings.region_hotkey);
            !r)
            if (!unreadable(kRegionHotkey, *it, r.error())) return fail(std::move(r).error());
    }
    if (const auto it = value.find(kHideFromCapture); it != value.end()) {
        if (auto r =
                assign(read_bool(*it, std::string(kHideFromCapture)), settings.hide_from_capture);
            !r)
            if (!unreadable(kHideFromCapture, *it, r.error())) return fail(std::move(r).error());
    }
    // Damaged, the list is left out as any damaged value is: the rest stays.
    if (const auto it = value.find(kRecent); it != value.end()) {
        auto recent = read_recent_instructions(*it);
        if (recent)
            settings.recent_instructions = std::move(*recent);
        else if (!unreadable(kRecent, *it, recent.error()))
            return fail(std::move(recent).error());
    }
    settings.history = read_history(value);
    // Without leeway keep does nothing, so unknown members of a command's argument are ignored
    // here, unlike an unknown mode id, which fails the read.
    for (const auto& [key, member] : value.items())
        if (!is_top_level_key(key)) keep(leeway, settings.kept, key, member);
    return settings;
}

Result<Settings> read_value(const json& value, const Leeway& leeway) {
    if (value.is_array()) {
        // The array form is positional and read without leeway even from the file, so one
        // unreadable value fails the read as a whole. It may be short: an array of two values sets
        // modes and menu_hotkey and leaves the other five fields at their defaults.
        Settings settings = default_settings();
        if (value.size() > kFields.size())
            return fail("settings: expected an array of at most 7 values");
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto r = read_field(i, value[i], settings, Leeway{}); !r)
                return fail(std::move(r).error());
        return settings;
    }
    if (!value.is_object()) return fail("settings: expected an object");
    return read_object(value, leeway);
}

// Whether the record's field still holds what a kept value stands in for.
bool at_default(const Settings& s, std::string_view key) {
    static const Settings defaults = default_settings();
    if (key == "modes") return s.modes == defaults.modes;
    if (key == "menu_hotkey") return s.menu_hotkey == defaults.menu_hotkey;
    if (key == "answer_language") return s.answer_language == defaults.answer_language;
    if (key == "model") return s.model == defaults.model;
    if (key == "start_with_windows") return s.start_with_windows == defaults.start_with_windows;
    if (key == "theme") return s.theme == defaults.theme;
    if (key == "onboarded") return s.onboarded == defaults.onboarded;
    if (key == kProvider) return s.provider == ProviderChoice{};
    if (key == kOwnModes) return s.own_modes.empty();
    if (key == kAskHotkey) return !s.ask_hotkey;
    if (key == kRecent) return s.recent_instructions.empty();
    if (key == kRegionHotkey) return !s.region_hotkey;
    if (key == kHideFromCapture) return !s.hide_from_capture;
    // Right for members that no field stands for. A new key whose unreadable value can be kept
    // needs a line of its own above, or the kept value would outlive the user's change.
    return true;
}

bool mode_at_default(const ModeSettings& mode, ModeId id) {
    // kept is cleared first because it records what could not be read, not a choice; with it, a
    // mode holding an unknown member would not compare equal to its defaults.
    ModeSettings plain = mode;
    plain.kept = nullptr;
    return plain == default_mode_settings(id);
}

// Kept values of known members whose field the user has since changed are
// dropped: the change is what goes into the file from now on.
KeptJson still_kept(const KeptJson& kept, const auto& is_default) {
    if (!kept.is_object()) return nullptr;
    KeptJson out = json::object();
    for (const auto& [key, value] : kept.items())
        if (is_default(key)) out[key] = value;
    // Null, not an empty object, stands for nothing kept: operator== on the records compares kept
    // too, so an empty object would make otherwise equal settings differ.
    return out.empty() ? KeptJson() : out;
}

}  // namespace

Result<Settings> read_settings_value(const nlohmann::json& value,
                                     std::vector<std::string>* set_aside) {
    return read_value(json(value), Leeway{set_aside});
}

Result<Settings> read_settings_json(std::string_view json_text,
                                    std::vector<std::string>* set_aside) {
    auto parsed = parse_ordered_json_strict(json_text);
    // Text that does not parse fails even with a set_aside list: leeway covers values inside a
    // record, not a broken document.
    if (!parsed) return fail(std::move(parsed).error());
    return read_value(*parsed, Leeway{set_aside});
}

void fill_missing_modes(Settings& settings) {
    // try_emplace leaves an entry that is there untouched, so modes that were read stay as they
    // are.
    for (ModeId id : kAllModes) settings.modes.try_emplace(id, default_mode_settings(id));
}

// Fills next, the changed record, with the kept parts of current, the one it replaces. The tests
// look at next's values: a kept value stays while next still has the default it stands in for, and
// a member without a field in this version stays in any case.
void keep_unknown_parts(Settings& next, const Settings& current) {
    next.kept = still_kept(current.kept, [&](const std::string& key) {
        return !is_top_level_key(key) || at_default(next, key);
    });
    next.kept_modes = still_kept(current.kept_modes, [&](const std::string& key) {
        const auto id = parse_mode_id(key);
        // An entry of a mode this version does not know has no field that could have changed, so
        // it stays. One of a known mode stays until something in that mode differs from its
        // defaults.
        if (!id) return true;
        const auto it = next.modes.find(*id);
        return it == next.modes.end() || mode_at_default(it->second, *id);
    });
    for (auto& entry : next.modes) {
        const ModeId id = entry.first;
        ModeSettings& mode = entry.second;
        const auto was = current.modes.find(id);
        if (was == current.modes.end()) continue;
        const ModeSettings defaults = default_mode_settings(id);
        // Suppose the file had a place this version cannot read, say "side", and the record took
        // window. If next still has window, "side" goes back to the file; if next has inline,
        // "side" is dropped and "inline" is written. hotkey is tested against none, not the
        // default combination, because an unreadable hotkey reads as none.
        mode.kept = still_kept(was->second.kept, [&](const std::string& key) {
            if (key == "enabled") return mode.enabled == defaults.enabled;
            if (key == "hotkey") return !mode.hotkey;
            if (key == "place") return mode.place == defaults.place;
            if (key == "provider") return !mode.provider;
            return true;
        });
        // A provider's kept members are carried over only when the kind is the same; a switch from
        // Gemini to a server does not bring the old ones along.
        if (mode.provider && was->second.provider &&
            mode.provider->kind == was->second.provider->kind)
            mode.provider->kept = was->second.provider->kept;
    }
    if (next.provider.kind == current.provider.kind) next.provider.kept = current.provider.kept;
    for (OwnMode& mode : next.own_modes) {
        // Own modes are matched by id, not by position, so reordering them loses nothing. A mode
        // with no match in current ends with kept null.
        mode.kept = nullptr;
        for (const OwnMode& was : current.own_modes) {
            if (was.id != mode.id) continue;
            mode.kept = still_kept(was.kept, [&](const std::string& key) {
                if (key == "description") return mode.description.empty();
                if (key == "place") return mode.place == Place::window;
                if (key == "hotkey") return !mode.hotkey;
                if (key == "enabled") return mode.enabled;
                if (key == "provider") return !mode.provider;
                return true;
            });
            if (mode.provider && was.provider && mode.provider->kind == was.provider->kind)
                mode.provider->kept = was.provider->kept;
        }
    }
    // No field of the record can be compared with these, so they are carried over whole.
    next.kept_own_modes = current.kept_own_modes;
    // A mode deleted now is retired with those deleted before.
    std::vector<std::string> retired = current.retired_own_ids;
    // The list joins what current and next had retired with the modes next no longer has. With
    // modes A and B and retired C in current, and just B in next, it becomes C, A.
    const auto add = [&retired](const std::string& id) {
        if (std::find(retired.begin(), retired.end(), id) == retired.end()) retired.push_back(id);
    };
    for (const std::string& id : next.retired_own_ids) add(id);
    for (const OwnMode& was : current.own_modes) {
        const bool stays = std::any_of(next.own_modes.begin(), next.own_modes.end(),
                                       [&](const OwnMode& m) { return m.id == was.id; });
        if (!stays) add(was.id);
    }
    // An id must not be both in use and retired, so those next holds are taken out last, after the
    // additions.
    std::erase_if(retired, [&](const std::string& id) {
        return std::any_of(next.own_modes.begin(), next.own_modes.end(),
                           [&](const OwnMode& m) { return m.id == id; });
    });
    next.retired_own_ids = std::move(retired);
}

namespace {

json to_json(const Settings& settings, bool with_kept) {
    // Used when kept parts are not wanted: null fails the kept.is_object() tests below, so nothing
    // of settings.kept gets out.
    const KeptJson no_kept;
    const KeptJson& kept = with_kept ? settings.kept : no_kept;
    // A kept value stands in for a known member while the record has its default.
    const auto put = [&](json& out, std::string_view key, json value) {
        const std::string name(key);
        if (kept.is_object() && kept.contains(name) && at_default(settings, key))
            value = kept.at(name);
        out[name] = std::move(value);
    };
    json modes = json::object();
    for (const auto& held : settings.modes) {
        const ModeId id = held.first;
        const ModeSettings& mode = held.second;
        const std::string name(mode_id_text(id));
        // A kept entry goes out whole, so the mode's own fields are not written beside it. Once
        // the mode differs from its defaults, the fields below are written instead.
        if (with_kept && settings.kept_modes.is_object() && settings.kept_modes.contains(name) &&
            mode_at_default(mode, id)) {
            modes[name] = settings.kept_modes.at(name);
            continue;
        }
        const ModeSettings defaults = default_mode_settings(id);
        const bool has_kept = with_kept && mode.kept.is_object();
        // Gives the kept raw value only while the field has its default; the caller says what
        // counts as the default, which for hotkey is none.
        const auto member = [&](const char* key, json value, bool is_default) {
            if (has_kept && is_default && mode.kept.contains(key)) return mode.kept.at(key);
            return value;
        };
        json entry = json::object();
        entry["enabled"] = member("enabled", mode.enabled, mode.enabled == defaults.enabled);
        // An unreadable hotkey reads as none, not as the default: no clash with another.
        entry["hotkey"] =
            member("hotkey", mode.hotkey ? json(*mode.hotkey) : json(nullptr), !mode.hotkey);
        entry["place"] = member("place", place_text(mode.place), mode.place == defaults.place);
        // place_text has written review as "window", so this flag is what tells the two apart on
        // the next read.
        if (mode.place == Place::review) entry["review"] = true;
        // Absent means the default server: a file without them stays as it was.
        if (mode.provider)
            entry["provider"] = provider_to_json(*mode.provider, with_kept);
        else if (has_kept && mode.kept.contains("provider"))
            entry["provider"] = mode.kept.at("provider");
        // Unknown members are added after the known ones. A kept value whose key is already
        // written is passed over, so a changed field wins.
        if (has_kept)
            for (const auto& [key, value] : mode.kept.items())
                if (!entry.contains(key)) entry[key] = value;
        modes[name] = std::move(entry);
    }
    // What is left in kept_modes, such as entries of modes this version does not know, follows the
    // modes written above.
    if (with_kept && settings.kept_modes.is_object())
        for (const auto& [key, value] : settings.kept_modes.items())
            if (!modes.contains(key)) modes[key] = value;

    json out = json::object();
    // ordered_json keeps the order of insertion, so the order of these calls is the order of the
    // members in the file.
    put(out, "modes", std::move(modes));
    put(out, "menu_hotkey", settings.menu_hotkey);
    put(out, "answer_language", answer_language_text(settings.answer_language));
    put(out, "model", settings.model);
    put(out, "start_with_windows", settings.start_with_windows);
    put(out, "theme", theme_text(settings.theme));
    put(out, "onboarded", settings.onboarded);
    // Absent means Gemini: a Gemini user's file stays byte for byte as it was.
    const bool provider_kept = with_kept && settings.provider.kept.is_object();
    // A Gemini choice that keeps unknown members must be written too, as they have nowhere else to
    // go. The other branch puts back a provider that could not be read at all.
    if (settings.provider.kind == ProviderKind::openai_compatible || provider_kept)
        out["provider"] = provider_to_json(settings.provider, with_kept);
    else if (kept.is_object() && kept.contains(std::string(kProvider)))
        out["provider"] = kept.at(std::string(kProvider));
    // A file without own modes stays byte for byte what it was before they existed.
    json own = own_modes_to_json(settings.own_modes, with_kept);
    // Entries that could not be read follow the readable ones, so they may change places in the
    // array but are not lost.
    if (with_kept)
        for (const KeptJson& entry : settings.kept_own_modes) own.push_back(entry);
    // A kept own_modes value, one that was no array, goes back only while there are no entries to
    // write.
    if (!own.empty())
        out["own_modes"] = std::move(own);
    else if (kept.is_object() && kept.contains(std::string(kOwnModes)))
        out["own_modes"] = kept.at(std::string(kOwnModes));
    if (!settings.retired_own_ids.empty()) out["retired_own_ids"] = settings.retired_own_ids;
    // Likewise for a file that keeps the history as it comes.
    if (settings.history != HistorySettings{}) {
        // The three go together as soon as one differs: changing just the days to 7 writes history
        // true, history_days 7 and history_max_entries 1000.
        out["history"] = settings.history.keep;
        out["history_days"] = settings.history.days ? json(*settings.history.days) : json(nullptr);
        out["history_max_entries"] = settings.history.max_entries;
    }
    if (settings.ask_hotkey) out[std::string(kAskHotkey)] = *settings.ask_hotkey;
    if (!settings.recent_instructions.empty())
        out[std::string(kRecent)] = settings.recent_instructions;
    // Written only when set: a file from before them stays byte for byte.
    if (settings.region_hotkey) out[std::string(kRegionHotkey)] = *settings.region_hotkey;
    if (settings.hide_from_capture) out[std::string(kHideFromCapture)] = true;
    // Adds unknown members, and unreadable values of optional keys such as ask_hotkey, which were
    // not written above because their field is unset. What is already written wins.
    if (kept.is_object())
        for (const auto& [key, value] : kept.items())
            if (!out.contains(key)) out[key] = value;
    return out;
}

std::string dumped(const json& value) {
    // Texts read from JSON are valid UTF-8; replacing keeps a record built
    // in code with stray bytes from throwing here.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

nlohmann::ordered_json settings_to_json(const Settings& settings) {
    // Leaves the kept parts out, so a record read back from this JSON lacks them until
    // keep_unknown_parts fills them in.
    return to_json(settings, false);
}

std::string settings_to_text(const Settings& settings) {
    return dumped(to_json(settings, true));
}

}  // namespace pelkora
