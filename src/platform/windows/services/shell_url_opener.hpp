#pragma once
// Opens web addresses with the user's default browser.

#include <string_view>

#include "platform/url_opener.hpp"

namespace pelkora {

// Whether `url` is an http or https address, the only kind handed on: any
// other scheme could start a program or open a file.
bool is_web_address(std::string_view url);

// UI thread: the shell may need its COM apartment.
class ShellUrlOpener final : public UrlOpener {
public:
    Result<void> open(const std::string& url) override;
};

}  // namespace pelkora
