#pragma once
// The system's text for a Win32 error code, for failure messages.

#include <cstdint>
#include <string>

namespace pelkora {

// "the message (error N)", or "error N" where the system has no text for it.
std::string win32_error_text(std::uint32_t code);
// The same for GetLastError() as it is now.
std::string last_error_text();

}  // namespace pelkora
