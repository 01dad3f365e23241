// Any text a page posts: reading it never crashes, a call always names its
// command and brings an object, a refusal always says why, and every reply,
// rejection or event made from it is JSON the page can read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "util/text.hpp"
#include "values/view_message.hpp"

namespace {

using nlohmann::json;
using ojson = nlohmann::ordered_json;

void check(bool ok) {
    if (!ok) std::abort();
}

json read_back(const std::string& text) {
    check(pelkora::is_valid_utf8(text));
    json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
    check(value.is_object());
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto message = pelkora::parse_view_message(text);
    const auto id = pelkora::view_message_id(text);

    std::string refusal;
    ojson value = std::string(text);  // raw bytes: the writer must cope
    if (message) {
        check(message->args.is_object());
        check(pelkora::is_valid_utf8(message->name));
        // What was accepted was a whole object with that command in it.
        const json whole = json::parse(text, nullptr, false);
        check(whole.is_object() && whole.at("cmd") == message->name);
        value = message->args;
    } else {
        refusal = message.error().message;
        check(!refusal.empty());
    }

    const std::int64_t n = id.value_or(-1);
    const json resolved = read_back(pelkora::view_resolve_json(n, value));
    check(resolved.at("id") == n && resolved.at("ok") == true);
    if (message) check(resolved.at("value") == message->args);

    const json rejected = read_back(pelkora::view_reject_json(n, message ? text : refusal));
    check(rejected.at("id") == n && rejected.at("ok") == false && rejected.at("error").is_string());
    if (pelkora::is_valid_utf8(text) && message) check(rejected.at("error") == std::string(text));

    const json event = read_back(pelkora::view_event_json(text, value));
    check(event.at("event").is_string() && event.contains("payload"));
    return 0;
}
