#pragma once
// The wire between a view's page and the backend, shared by every shell: a
// call {"id":n,"cmd":"name","args":{...}} from the page; replies and events
// as JSON text for shells that post messages back rather than run scripts.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace pelkora {

struct ViewMessage {
    std::string name;
    nlohmann::json args;  // always an object
};

// Reads a call. The error is the text the page's promise is rejected with.
Result<ViewMessage> parse_view_message(std::string_view text);

// The call number of a message, read leniently so that even a malformed call
// can be answered; nothing when it has none a page could match.
std::optional<std::int64_t> view_message_id(std::string_view text);

// {"id":id,"ok":true,"value":value} and {"id":id,"ok":false,"error":text}.
std::string view_resolve_json(std::int64_t id, const nlohmann::ordered_json& value);
std::string view_reject_json(std::int64_t id, std::string_view text);

// What a page posts, instead of a call, to start dragging its window by the
// header.
inline constexpr std::string_view kViewDragMessage = "pelkora:drag";

// {"event":event,"payload":payload}.
std::string view_event_json(std::string_view event, const nlohmann::ordered_json& payload);

}  // namespace pelkora
