#pragma once
// Keys on GNOME's Wayland session (mutter), through mutter's own
// remote-desktop interface on the session bus: no dialog, and the keys reach
// whichever surface has the focus.
//
// A session is opened with the first chord and kept until no chord has come
// for a while: GNOME shows that something controls the desktop while one is
// open, and a session's keyboard only joins the seat a moment after it
// starts (on a seat with no keyboard of its own, a fresh session's first
// keys reach nobody).
//
// The user's keys cannot be read here, and the chord joins whatever
// modifiers are still held on the seat: the capture waits the time a
// shortcut's keys are taken to stay down instead of watching them.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/keyboard.hpp"

typedef struct _GDBusConnection GDBusConnection;

namespace pelkora {

class MutterKeyboard final : public Keyboard {
public:
    // Fails when the session bus has no mutter remote-desktop service.
    static Result<std::unique_ptr<MutterKeyboard>> create(
        std::chrono::milliseconds keep_open = std::chrono::seconds(10));
    ~MutterKeyboard() override;

    MutterKeyboard(const MutterKeyboard&) = delete;
    MutterKeyboard& operator=(const MutterKeyboard&) = delete;

    bool modifiers_down() override { return false; }
    std::chrono::milliseconds unseen_release_wait() const override {
        return std::chrono::milliseconds(350);
    }
    Result<void> send_copy() override;
    Result<void> send_paste() override;
    void release_alt() override;

    // Whether a remote-desktop session is open now.
    bool session_open();

private:
    MutterKeyboard(GDBusConnection* bus, std::chrono::milliseconds keep_open);

    struct Key {
        unsigned code;  // evdev
        bool down;
    };
    Result<void> send(std::initializer_list<Key> keys);
    void close_when_idle();
    void stop_session();  // with mutex_ held

    GDBusConnection* bus_;
    const std::chrono::milliseconds keep_open_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string session_;  // the open session's object path
    std::chrono::steady_clock::time_point last_use_;
    bool closing_ = false;
    std::thread closer_;
};

}  // namespace pelkora
