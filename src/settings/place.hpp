#pragma once

#include <optional>
#include <string_view>

namespace pelkora {

// review: the window, opened on the changes of a proofreading or rewriting
// for the user to take or leave before they are pasted. Only the modes
// `may_review` names have it; the settings file keeps it as "window" plus a
// flag of its own, so a program that predates it reads its default.
enum class Place { window, inline_, review };

// The text in the file's "place" key: review is "window" there.
std::string_view place_text(Place v);
std::optional<Place> parse_place(std::string_view text);

}  // namespace pelkora
