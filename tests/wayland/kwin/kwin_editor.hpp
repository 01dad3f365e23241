#pragma once
// mousepad on a file, as a native Wayland client of the test's compositor
// (KWin or mutter), in a folder of its own (desktop/mousepad.hpp). Keys are
// the test's business; the compositor gives it the focus once it shows.

#include <filesystem>
#include <string>

#include "desktop/mousepad.hpp"

namespace pelkora::test {

class KwinEditor {
public:
    explicit KwinEditor(const std::string& text) {
        // Only what a Wayland client needs: the compositor's socket and
        // session bus, and where the programs are.
        MousepadOptions options;
        options.inherit = {"PATH", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
                           "DBUS_SESSION_BUS_ADDRESS"};
        if (mousepad_.prepare(text, "note.txt")) (void)mousepad_.spawn("wayland", options);
    }

    bool running() { return !mousepad_.exited(); }
    std::string saved() const { return mousepad_.file_text().value_or(""); }
    std::string log() const { return mousepad_.log(); }
    const std::filesystem::path& file() const { return mousepad_.file(); }

private:
    Mousepad mousepad_;
};

}  // namespace pelkora::test
