#pragma once
// A path as CMake gives it (a helper program, the source tree): a host path,
// which Wine reaches through its drive Z: (the host's root).

#include <string>
#include <string_view>

#include "platform/windows/wide.hpp"

namespace pelkora::test {

inline std::wstring helper_path(std::string_view host_path) {
    std::wstring path = win::widen(host_path);
    if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
    return path;
}

}  // namespace pelkora::test
