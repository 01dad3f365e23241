/*
 * Declares the error kinds, the error value passed around inside the program, and the functions
 * that turn it into user-facing text or back from an id.
 */
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelkora {

// The order is that of the text table in errors.cpp, which is indexed by these values: a new kind
// needs its row at the same position, and "other" is the fallback.
enum class ErrorKind {
    no_key,
    bad_key,
    credits,
    quota_daily,
    rate_limited,
    thinking,
    model_gone,
    network,
    timeout,
    overloaded,
    blocked,
    empty,
    other,
};

inline constexpr std::string_view KEY_PAGE_ADDRESS = "aistudio.google.com/apikey";

struct GeminiError {
    ErrorKind kind = ErrorKind::other;
    // Replaces the "{}" marker in the kind's message.
    std::string detail;  // quota_daily, blocked and other only
    bool operator==(const GeminiError&) const = default;
};

// The user-facing triple sent with "run:error".
struct RunError {
    std::string kind;
    std::string title;
    std::string message;
    bool operator==(const RunError&) const = default;
};

std::string_view error_id(ErrorKind kind);
std::optional<ErrorKind> parse_error_id(std::string_view id);
std::string_view error_title(ErrorKind kind);
std::string error_message(const GeminiError& error);
RunError to_run_error(const GeminiError& error);

GeminiError classify_http_error(std::uint16_t status, std::string_view body,
                                std::chrono::system_clock::time_point now);

}  // namespace pelkora
