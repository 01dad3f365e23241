#pragma once

#include <string>

#include "util/result.hpp"

namespace pelkora {

// Hands an address to the desktop's default handler (the browser).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual Result<void> open(const std::string& url) = 0;
};

}  // namespace pelkora
