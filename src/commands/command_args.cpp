/*
 * Looks up a command's arguments by key in a JSON object and hands each back as a value or as an
 * error. The typed getters test for absence or null first, then for the type, and convert last, so
 * get<> meets only a type it can convert. The arguments are held by reference and must outlive
 * this reader.
 */
#include "commands/command_args.hpp"

namespace pelkora {

// Arguments that are not an object act like an empty one: required keys are reported missing,
// optional ones give nothing. The pointer leads into args_ and is no copy.
const nlohmann::json* CommandArgs::find(std::string_view key) const {
    if (!args_.is_object()) return nullptr;
    const auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
}

Error CommandArgs::missing(std::string_view key) const {
    return Error{"command " + command_ + " is missing the required key " + std::string(key)};
}

Error CommandArgs::wrong_type(std::string_view key, std::string_view expected) const {
    return Error{"command " + command_ + ": key " + std::string(key) + " must be " +
                 std::string(expected)};
}

Result<std::string> CommandArgs::text(std::string_view key) const {
    const auto* v = find(key);
    if (!v || v->is_null()) return fail(missing(key));
    if (!v->is_string()) return fail(wrong_type(key, "a string"));
    return v->get<std::string>();
}

Result<double> CommandArgs::number(std::string_view key) const {
    const auto* v = find(key);
    if (!v || v->is_null()) return fail(missing(key));
    if (!v->is_number()) return fail(wrong_type(key, "a number"));
    return v->get<double>();
}

Result<std::uint64_t> CommandArgs::unsigned64(std::string_view key) const {
    const auto* v = find(key);
    if (!v || v->is_null()) return fail(missing(key));
    // A non-negative integer, however the reader chose to store it.
    const bool non_negative =
        v->is_number_unsigned() || (v->is_number_integer() && v->get<std::int64_t>() >= 0);
    // 5 passes whether it is held as signed or unsigned; -1 and 5.0 are rejected.
    if (!non_negative) return fail(wrong_type(key, "an unsigned 64-bit integer"));
    return v->get<std::uint64_t>();
}

Result<nlohmann::json> CommandArgs::value(std::string_view key) const {
    const auto* v = find(key);
    if (!v || v->is_null()) return fail(missing(key));
    return *v;
}

// An empty string is a value, distinct from the empty optional.
Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
    const auto* v = find(key);
    if (!v || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return fail(wrong_type(key, "a string or null"));
    return std::optional<std::string>{v->get<std::string>()};
}

}  // namespace pelkora
