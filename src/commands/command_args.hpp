#pragma once
// Taking a command's arguments out of its object, with the texts that name
// the command and the key.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace pelkora {

class CommandArgs {
public:
    CommandArgs(std::string_view command, const nlohmann::json& args)
        : command_(command), args_(args) {}

    // Required: a missing key or a null rejects, as does a wrong type.
    Result<std::string> text(std::string_view key) const;
    Result<double> number(std::string_view key) const;
    Result<std::uint64_t> unsigned64(std::string_view key) const;
    Result<nlohmann::json> value(std::string_view key) const;  // any non-null value
    // Optional: absent or null give nothing; a wrong type still rejects.
    Result<std::optional<std::string>> optional_text(std::string_view key) const;

private:
    Error missing(std::string_view key) const;
    Error wrong_type(std::string_view key, std::string_view expected) const;
    const nlohmann::json* find(std::string_view key) const;

    std::string command_;
    const nlohmann::json& args_;
};

}  // namespace pelkora
