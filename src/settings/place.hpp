#pragma once

#include <optional>
#include <string_view>

namespace pelkora {

enum class Place { window, inline_ };

std::string_view place_text(Place v);
std::optional<Place> parse_place(std::string_view text);

}  // namespace pelkora
