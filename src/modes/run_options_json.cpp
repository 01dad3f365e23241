/*
 * Reads a run's options from JSON and writes them back. Text goes through the strict parser and
 * then to the value reader, which takes an object or an array of four; both shapes share one check
 * per field, and the first field that fails ends the read with its error. The writer gives the
 * object shape, which the reader takes back with null and the empty string still told apart.
 */
#include "modes/run_options_json.hpp"

#include <array>
#include <optional>
#include <string>

#include "util/strict_json.hpp"

namespace pelkora {

namespace {

using json = nlohmann::json;

// Index i pairs a key with the member that fields() points to at i, and is also the value's place
// in the array form: [null, "x", null, null] sets style alone. Reordering one list without the
// other would fill the wrong member.
constexpr std::array<std::string_view, 4> kKeys = {"tone", "style", "direction", "context"};

std::array<std::optional<std::string>*, 4> fields(RunOptions& options) {
    return {&options.tone, &options.style, &options.direction, &options.context};
}

// A string is given (even when empty); null means not given.
Result<std::optional<std::string>> read_field(const json& value, std::string_view name) {
    if (value.is_null()) return std::optional<std::string>();
    if (value.is_string()) return std::optional<std::string>(value.get<std::string>());
    return fail("options: \"" + std::string(name) + "\" must be a string or null");
}

}  // namespace

Result<RunOptions> read_run_options(const json& value) {
    RunOptions options;
    // These pointers lead into the local above, so they may be used only until it is returned.
    auto targets = fields(options);
    if (value.is_object()) {
        for (std::size_t i = 0; i < kKeys.size(); ++i) {
            auto found = value.find(std::string(kKeys[i]));
            if (found == value.end()) continue;
            auto field = read_field(*found, kKeys[i]);
            if (!field) return fail(std::move(field).error());
            *targets[i] = std::move(field).value();
        }
        // A typed instruction travels with its run, so that "again" asks it again.
        if (auto found = value.find("instruction"); found != value.end()) {
            auto field = read_field(*found, "instruction");
            if (!field) return fail(std::move(field).error());
            options.instruction = std::move(field).value();
        }
        return options;
    }
    if (value.is_array()) {
        if (value.size() != kKeys.size())
            return fail("options: an array must hold exactly four values");
        for (std::size_t i = 0; i < kKeys.size(); ++i) {
            auto field = read_field(value[i], kKeys[i]);
            if (!field) return fail(std::move(field).error());
            *targets[i] = std::move(field).value();
        }
        return options;
    }
    return fail("options: expected an object or an array of four values");
}

Result<RunOptions> read_run_options(std::string_view json_text) {
    auto parsed = parse_json_strict(json_text);
    if (!parsed) return fail("options: " + parsed.error().message);
    return read_run_options(parsed.value());
}

nlohmann::ordered_json run_options_to_json(const RunOptions& options) {
    auto field = [](const std::optional<std::string>& v) {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    };
    // ordered_json keeps insertion order, so the order of the assignments is the order of the
    // output. An unset one of these four is written as null, not left out.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["tone"] = field(options.tone);
    out["style"] = field(options.style);
    out["direction"] = field(options.direction);
    out["context"] = field(options.context);
    // Only a typed instruction's run has one; every other record reads as before.
    if (options.instruction) out["instruction"] = *options.instruction;
    return out;
}

}  // namespace pelkora
