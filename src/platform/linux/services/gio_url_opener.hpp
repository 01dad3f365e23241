#pragma once
// Opens addresses with the desktop's default handler for their scheme.

#include "platform/linux/own_environment.hpp"
#include "platform/url_opener.hpp"

namespace pelkora {

// Event-loop thread: the handler may be started with the display's launch
// context. It is started with the user's environment: the variables the
// program set for itself go back to the user's values. `environment` must
// outlive the opener.
class GioUrlOpener final : public UrlOpener {
public:
    explicit GioUrlOpener(const OwnEnvironment& environment) : environment_(environment) {}
    Result<void> open(const std::string& url) override;

private:
    const OwnEnvironment& environment_;
};

}  // namespace pelkora
