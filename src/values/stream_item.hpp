#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelkora {

struct Source {
    std::string title;
    std::string uri;
    bool operator==(const Source&) const = default;
};

namespace item {
struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
};
struct Sources {
    std::vector<Source> sources;
    bool operator==(const Sources&) const = default;
};
struct Truncated {
    bool operator==(const Truncated&) const = default;
};
struct Blocked {
    std::string reason;
    bool operator==(const Blocked&) const = default;
};
struct ApiError {
    std::uint16_t code = 0;
    std::string message;
    bool operator==(const ApiError&) const = default;
};
}  // namespace item

using StreamItem =
    std::variant<item::Text, item::Sources, item::Truncated, item::Blocked, item::ApiError>;

// One event's data text to its items (at most Text, Sources, then Truncated
// or Blocked; or one Blocked; or one ApiError). Invalid JSON gives none.
std::vector<StreamItem> parse_event(std::string_view data);

}  // namespace pelkora
