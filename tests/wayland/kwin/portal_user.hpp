#pragma once
// The user at the keyboard on KWin: a RemoteDesktop portal session of the
// test's own, apart from the program's. Keys go down in the order given and
// come up in reverse.

#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>

#include "platform/linux/wayland/portal_keyboard.hpp"

namespace pelkora::test {

class PortalUser {
public:
    // Opens the session; what went wrong, or nothing.
    std::string start() {
        auto made = PortalKeyboard::create(hold_);
        if (!made) return made.error().message;
        keys_ = std::move(*made);
        return {};
    }

    void down(std::initializer_list<int> codes) {
        for (int code : codes) ASSERT_TRUE(keys_->send_key(code, true));
    }
    void up(std::initializer_list<int> codes) {
        for (auto it = std::rbegin(codes); it != std::rend(codes); ++it)
            ASSERT_TRUE(keys_->send_key(*it, false));
    }
    void press(std::initializer_list<int> codes) {
        down(codes);
        up(codes);
    }

    PortalKeyboard& keyboard() { return *keys_; }

private:
    ShortcutHold hold_;
    std::unique_ptr<PortalKeyboard> keys_;
};

}  // namespace pelkora::test
