#pragma once
// The system's own texts for error codes, as the user reads them.

#include <windows.h>

#include <optional>
#include <string>

namespace pelkora {

// The text for a system error code (GetLastError), trimmed of the line break
// it ends with. A code without a text gets a sentence naming the code.
std::string system_message(DWORD code);

// The text from `module`'s message table (WinHTTP's codes, for instance),
// else the system's, else the sentence naming the code.
std::string module_message(HMODULE module, DWORD code);

// The same texts without the sentence: nothing where no table knows the
// code. `module` may be null for the system's table alone.
std::optional<std::string> find_message(HMODULE module, DWORD code);

// The sentence used where no message table knows the code.
std::string unknown_error_text(DWORD code);

}  // namespace pelkora
