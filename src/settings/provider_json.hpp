#pragma once
// A provider choice in the settings: the top-level `provider`, and a mode's
// own (built-in or the user's), in one shape.

#include <nlohmann/json.hpp>
#include <string>

#include "settings/settings.hpp"
#include "util/result.hpp"

namespace pelkora {

// `where` names the value in messages ("provider", "modes.scam.provider").
// With keep_unknown, members this version does not know go to the choice's
// kept part for the file.
Result<ProviderChoice> read_provider(const nlohmann::ordered_json& v, const std::string& where,
                                     bool keep_unknown);

// kind, then base_url and model for another server, then (with_kept) what
// the choice keeps.
nlohmann::ordered_json provider_to_json(const ProviderChoice& choice, bool with_kept);

}  // namespace pelkora
