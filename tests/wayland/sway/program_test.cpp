// The real program in a sway session: it says which backends it took, shows
// its windows through XWayland, its hotkeys are sway bindings that answer a
// press, and none of them outlive it.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "desktop/command_output.hpp"
#include "desktop/program_under_test.hpp"
#include "platform/linux/wayland/sway_ipc.hpp"
#include "platform/linux/wayland/virtual_keyboard.hpp"
#include "wayland/sway/wayland_editor.hpp"

namespace pelkora {
namespace {

namespace fs = std::filesystem;
using test::eventually;
using test::output_of;

// The commands of the bindings sway ran, as its events tell.
class BindingsRun {
public:
    // A failed lookup or subscription leaves events_ null, which ok() reports; the test has to
    // check it before relying on commands().
    BindingsRun() {
        auto path = sway_socket_path();
        if (!path) return;
        auto events = SwayEvents::subscribe(
            *path, {"binding"}, [this](std::uint32_t, const nlohmann::json& event) {
                const auto binding = event.find("binding");
                if (binding == event.end()) return;
                // The same mutex guards the copy in commands(), so the test can poll while events
                // still come in.
                const std::lock_guard lock(mutex_);
                // A binding without a command is kept as an empty string, which can't match the
                // prefix looked for below.
                commands_.push_back(sway::string_field(*binding, "command").value_or(""));
            });
        if (events) events_ = std::move(*events);
    }
    bool ok() const { return events_ != nullptr; }
    // Returns a copy, so the caller can loop over it without holding the lock.
    std::vector<std::string> commands() {
        const std::lock_guard lock(mutex_);
        return commands_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> commands_;
    // Declared last so that it is destroyed first: the callback uses the mutex and the vector,
    // which must outlive the subscription.
    std::unique_ptr<SwayEvents> events_;
};

TEST(SwayProgram, TakesSwaysPiecesAndLeavesNoBindingBehind) {
    const fs::path home =
        fs::temp_directory_path() / ("pelkora-sway-program-" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    auto keyboard = VirtualKeyboard::create();
    ASSERT_TRUE(keyboard) << keyboard.error().message;
    // Subscribed before the program starts, so that no press of its bindings goes unrecorded.
    BindingsRun bindings;
    ASSERT_TRUE(bindings.ok());

    auto program =
        std::make_unique<test::ProgramUnderTest>(PELKORA_APP_PATH, home, home / "stderr");
    // The closing dash ends the pid: for pid 12, "nop pelkora 12-" does not match a command of pid
    // 123.
    const std::string ours = "nop pelkora " + std::to_string(program->pid()) + "-";
    EXPECT_TRUE(eventually([&] {
        return program->stderr_text().find(
                   "pelkora: session wayland (sway): keyboard virtual-keyboard, hotkeys "
                   "sway-bindings, "
                   "focus sway-ipc, clipboard data-control, windows on XWayland\n") !=
               std::string::npos;
    })) << program->stderr_text();
    // The first start's window, through XWayland.
    EXPECT_TRUE(eventually([&] {
        return test::find_node(test::sway_tree(),
                               [&](const nlohmann::json& n) {
                                   // Nodes without a pid give -1, which no running program has.
                                   return n.value("pid", -1) == program->pid() &&
                                          n.value("shell", std::string()) == "xwayland";
                               })
            .has_value();
    })) << program->stderr_text();

    // Its default hotkey answers, and only through its own binding.
    const auto pressed_ours = [&] {
        // rfind from position 0 can match only at the start, so this is a prefix test.
        for (const auto& c : bindings.commands())
            if (c.rfind(ours, 0) == 0) return true;
        return false;
    };
    // The chord is sent again on each try, since the binding may not exist yet. Several presses
    // may be recorded; one is enough.
    EXPECT_TRUE(eventually([&] {
        (void)(*keyboard)->send_chord({"Control_L", "Shift_L", "0"});
        return pressed_ours();
    })) << program->stderr_text();

    program->stop();
    // Fatal on a timeout, because the checks below mean something only once the process has ended.
    ASSERT_TRUE(program->wait_exit(std::chrono::seconds(10)));
    // Unbinding is the probe: the error text must be there, so the test passes when sway has
    // nothing to remove.
    EXPECT_NE(output_of("swaymsg -r 'unbindsym --no-repeat Ctrl+Shift+0' 2>&1")
                  .find("Could not find binding"),
              std::string::npos);
    // The digit's binding by key position: key 1 has code 10, so 0, nine keys further along the
    // row, has 19.
    EXPECT_NE(output_of("swaymsg -r 'unbindcode --no-repeat Ctrl+Shift+19' 2>&1")
                  .find("Could not find binding"),
              std::string::npos);
    EXPECT_NE(output_of("swaymsg -r 'unbindsym --no-repeat Ctrl+space' 2>&1")
                  .find("Could not find binding"),
              std::string::npos);
    // A failed ASSERT returns before this, leaving the directory and its stderr file to look at.
    fs::remove_all(home);
}

}  // namespace
}  // namespace pelkora
