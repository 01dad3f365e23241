#pragma once

#include <array>
#include <string_view>

#include "values/mode_id.hpp"

namespace pelkora {

enum class OutputKind { markdown, plain, json };

std::string_view output_kind_text(OutputKind kind);

struct ModeSpec {
    ModeId id;
    std::string_view name;    // Lithuanian display name
    std::string_view prompt;  // system prompt template, may hold "{{LANG}}"
    OutputKind output;
    bool search;
};

const ModeSpec& mode_spec(ModeId id);
const std::array<ModeSpec, kModeCount>& mode_catalogue();

}  // namespace pelkora
