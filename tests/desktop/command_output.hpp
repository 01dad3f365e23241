#pragma once
// A helper program's standard output, for tests that ask the desktop's own
// tools (xclip, say) what they see.

#include <cstdio>
#include <string>

namespace pelkora::test {

// What `command` (run by the shell) prints, byte for byte.
inline std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[65536];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

}  // namespace pelkora::test
