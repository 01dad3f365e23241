#pragma once
// Turning a WinHTTP (or system) error code into a transport failure.

#include <windows.h>

#include <string>
#include <string_view>

#include "gemini/http_transport.hpp"

namespace pelkora {

// The system's text for the code, from winhttp.dll's message table or the
// system's; "WinHTTP error N" where neither has one (Wine has no table).
std::string winhttp_error_text(DWORD code);

// "<what>: <text>", flagged as a time-out when WinHTTP reported one.
HttpFailure winhttp_failure(std::string_view what, DWORD code);

}  // namespace pelkora
