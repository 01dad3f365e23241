/*
 * Reads calls posted as JSON text and builds the replies and events sent back. parse_view_message
 * checks the shape step by step and returns the first problem as its error, while view_message_id
 * parses the same text separately, so a call that fails there can still yield its number. The
 * three builders share dump, and ordered_json writes their keys in the order given here.
 */
#include "values/view_message.hpp"

#include "util/strict_json.hpp"

namespace pelkora {

using nlohmann::json;
using ojson = nlohmann::ordered_json;

namespace {

std::string dump(const ojson& value) {
    // Invalid UTF-8 in a string becomes U+FFFD instead of throwing.
    return value.dump(-1, ' ', false, ojson::error_handler_t::replace);
}

}  // namespace

Result<ViewMessage> parse_view_message(std::string_view text) {
    // Strict first: a repeated key anywhere rejects the call, since the
    // parsed object could only keep one of the values.
    auto strict = parse_json_strict(text);
    // Declared out here because `message` may point to it until the function returns.
    json lenient;
    const json* message = nullptr;
    if (strict) {
        message = &strict.value();
    } else {
        lenient = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
        if (lenient.is_discarded()) return fail("malformed message: not JSON");
        message = &lenient;
    }
    if (!message->is_object()) return fail("malformed message: not a JSON object");
    const auto cmd = message->find("cmd");
    if (cmd == message->end() || !cmd->is_string())
        return fail("malformed message: no command name");
    std::string name = cmd->get<std::string>();
    // The strict error waits until the lenient copy has given the command's name, so that the
    // message can include it.
    if (!strict) return fail("command " + name + ": " + strict.error().message);
    const auto args = message->find("args");
    // A call without arguments gets an empty object, which keeps args an object for whoever
    // handles it.
    if (args == message->end()) return ViewMessage{std::move(name), json::object()};
    if (!args->is_object()) return fail("command " + name + ": the arguments must be an object");
    return ViewMessage{std::move(name), *args};
}

std::optional<std::int64_t> view_message_id(std::string_view text) {
    const json message = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    // Also catches text that is not JSON: the discarded value is no object.
    if (!message.is_object()) return std::nullopt;
    const auto id = message.find("id");
    if (id == message.end()) return std::nullopt;
    if (id->is_number_unsigned()) {
        const auto value = id->get<std::uint64_t>();
        // A larger number would turn negative in the cast and match no call.
        if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    // Only negative integers arrive here, as the parser stores the others unsigned. A float such
    // as 1.0 counts as no id.
    if (id->is_number_integer()) return id->get<std::int64_t>();
    return std::nullopt;
}

std::string view_resolve_json(std::int64_t id, const ojson& value) {
    return dump(ojson{{"id", id}, {"ok", true}, {"value", value}});
}

std::string view_reject_json(std::int64_t id, std::string_view text) {
    return dump(ojson{{"id", id}, {"ok", false}, {"error", std::string(text)}});
}

std::string view_event_json(std::string_view event, const ojson& payload) {
    return dump(ojson{{"event", std::string(event)}, {"payload", payload}});
}

}  // namespace pelkora
