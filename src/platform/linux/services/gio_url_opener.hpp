#pragma once
// Opens addresses with the desktop's default handler for their scheme.

#include "platform/url_opener.hpp"

namespace pelkora {

// Event-loop thread: the handler may be started with the display's launch
// context.
class GioUrlOpener final : public UrlOpener {
public:
    Result<void> open(const std::string& url) override;
};

}  // namespace pelkora
