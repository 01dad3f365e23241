/*
 * Makes a hotkey by binding it in sway to a nop command with a token of our own, and knows the
 * press by that same command text in the binding event. bound_ links the two: register_hotkey()
 * adds to it, on_binding() searches it, and mutex_ guards it. The callback is posted to the loop
 * after the lock is let go, so it may itself register or unregister hotkeys.
 */
#include "platform/linux/wayland/sway_hotkeys.hpp"

#include <unistd.h>

#include <iostream>

#include "platform/linux/wayland/sway_config_bindings.hpp"

namespace pelkora {

namespace {

std::string key_name(Key key) {
    const int k = static_cast<int>(key);
    // Counts on the order of Key: digits from value 0, then the letters in a row. What is neither
    // of these nor Space is taken for a function key, so F5, four past F1, gives 5.
    if (key <= Key::d9) return std::string(1, static_cast<char>('0' + k));
    if (key <= Key::Z)
        return std::string(1, static_cast<char>('a' + (k - static_cast<int>(Key::A))));
    if (key == Key::Space) return "space";
    return "F" + std::to_string(k - static_cast<int>(Key::F1) + 1);
}

std::string modifier_keys(const Modifiers& m) {
    std::string keys;
    if (m.ctrl) keys += "Ctrl+";
    if (m.shift) keys += "Shift+";
    if (m.alt) keys += "Mod1+";
    if (m.win) keys += "Mod4+";
    return keys;
}

}  // namespace

std::string sway_keys(const Hotkey& hotkey) {
    return modifier_keys(hotkey.modifiers) + key_name(hotkey.key);
}

std::string sway_code_keys(const Hotkey& hotkey) {
    if (hotkey.key > Key::d9) return {};
    // xkb numbers the row from 10 ("1") to 19 ("0").
    const int digit = static_cast<int>(hotkey.key);
    // So 1 gives 10, 9 gives 18, and 0 gives 19.
    return modifier_keys(hotkey.modifiers) + std::to_string(digit == 0 ? 19 : 9 + digit);
}

Result<std::unique_ptr<SwayHotkeys>> SwayHotkeys::create(EventLoop& loop) {
    auto path = sway_socket_path();
    if (!path) return fail(path.error());
    auto ipc = SwayIpc::connect(*path);
    if (!ipc) return fail(ipc.error());
    std::unique_ptr<SwayHotkeys> hotkeys(new SwayHotkeys(loop, std::move(*ipc)));
    SwayHotkeys* self = hotkeys.get();
    auto events = SwayEvents::subscribe(
        *path, {"binding"},
        [self](std::uint32_t type, const nlohmann::json& event) {
            if (type == sway::kBindingEvent) self->on_binding(event);
        },
        [](const std::string& reason) {
            std::cerr << "pelkora: sway's key binding events stopped: " << reason << std::endl;
        });
    if (!events) return fail(events.error());
    hotkeys->events_ = std::move(*events);
    return hotkeys;
}

SwayHotkeys::~SwayHotkeys() {
    // The events end before the bindings are removed, since their callback reaches this object
    // through a plain pointer.
    events_.reset();
    (void)unregister_all();
}

Result<void> SwayHotkeys::register_hotkey(const Hotkey& hotkey, std::function<void()> on_press) {
    if (!on_press) return fail("no action given for " + hotkey_text(hotkey));
    const std::lock_guard lock(mutex_);
    for (const auto& b : bound_) {
        if (b.hotkey == hotkey)
            return fail("the combination is already registered by this process");
    }
    const std::string keys = sway_keys(hotkey);
    const std::string code_keys = sway_code_keys(hotkey);
    auto config = ipc_->request(sway::Message::get_config);
    if (!config) return fail("cannot read sway's key bindings: " + config.error().message);
    const auto text = sway::string_field(*config, "config");
    if (!text) return fail("sway's configuration reply is malformed");
    // sway_keys() writes Ctrl before Shift, but the parsed list has Shift first: Ctrl+Shift+1 must
    // become Shift+Ctrl+1 before the two can be compared.
    const std::string wanted = normalized_sway_keys(keys);
    const std::string wanted_code =
        code_keys.empty() ? std::string() : "code:" + normalized_sway_keys(code_keys);
    for (const auto& binding : sway_config_bindings(*text)) {
        if (binding.keys == wanted || binding.keys == wanted_code)
            return fail("sway's configuration already binds " + hotkey_text(hotkey) + " (" +
                        binding.command + ")");
    }

    // The token names this process, so that other instances' bindings and
    // ours never answer for each other.
    const std::string command =
        "nop pelkora " + std::to_string(getpid()) + "-" + std::to_string(next_token_++);
    // For Ctrl+Shift+1 in process 4242 this binds the symbol to "nop pelkora 4242-1", and the
    // bindcode for Ctrl+Shift+10 below gets the same text, so either one leads on_binding() to the
    // same entry.
    if (auto bound = ipc_->command("bindsym --no-repeat " + keys + " " + command); !bound)
        return fail("sway refused the combination: " + bound.error().message);
    if (!code_keys.empty()) {
        // If the second binding fails, the first is taken back, as it would otherwise have no
        // entry in bound_ for unregister_all() to remove it by.
        if (auto bound = ipc_->command("bindcode --no-repeat " + code_keys + " " + command);
            !bound) {
            (void)ipc_->command("unbindsym --no-repeat " + keys);
            return fail("sway refused the combination: " + bound.error().message);
        }
    }
    bound_.push_back({hotkey, keys, code_keys, command,
                      std::make_shared<const std::function<void()>>(std::move(on_press))});
    return {};
}

Result<void> SwayHotkeys::unregister_all() {
    const std::lock_guard lock(mutex_);
    Result<void> outcome;
    for (const auto& b : bound_) {
        auto removed = ipc_->command("unbindsym --no-repeat " + b.keys);
        if (!b.code_keys.empty()) {
            auto by_code = ipc_->command("unbindcode --no-repeat " + b.code_keys);
            if (removed && !by_code) removed = std::move(by_code);
        }
        // One failure does not stop the rest from being unbound; the first error is the one
        // returned.
        if (!removed && outcome)
            outcome = fail("sway kept a combination: " + removed.error().message);
    }
    // Emptied after a failure too, so a second call does not try the kept ones again.
    bound_.clear();
    return outcome;
}

void SwayHotkeys::on_binding(const nlohmann::json& event) {
    if (sway::string_field(event, "change") != "run") return;
    const auto binding = event.find("binding");
    if (binding == event.end()) return;
    const auto command = sway::string_field(*binding, "command");
    if (!command) return;
    // A shared copy keeps the callback alive if unregister_all() clears bound_ before the loop
    // gets to it; a press already posted can still run its action.
    std::shared_ptr<const std::function<void()>> on_press;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& b : bound_) {
            if (b.command == *command) on_press = b.on_press;
        }
    }
    if (on_press) loop_.post([on_press] { (*on_press)(); });
}

}  // namespace pelkora
