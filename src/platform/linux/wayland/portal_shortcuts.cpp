#include "platform/linux/wayland/portal_shortcuts.hpp"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <set>
#include <utility>

namespace pelkora {

namespace {

constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
// KDE names the shortcuts' owner after the session token, and an owner's
// shortcuts keep their keys after its session closes. One fixed name makes
// each new session take over the keys of the last; the ids being the
// combinations themselves, a shortcut never collides with its own past.
constexpr const char* kComponent = "pelkora";

std::string key_name(Key key) {
    const int k = static_cast<int>(key);
    if (key >= Key::d0 && key <= Key::d9) return std::string(1, static_cast<char>('0' + k));
    if (key >= Key::A && key <= Key::Z)
        return std::string(1, static_cast<char>('A' + (k - static_cast<int>(Key::A))));
    if (key == Key::Space) return "space";
    return "F" + std::to_string(k - static_cast<int>(Key::F1) + 1);
}

// KDE's portal echoes the trigger it was given even when KWin's shortcut
// service refused it (another program holds the keys); the service itself
// knows. The ids that have keys there, or nothing where there is no such
// service.
std::optional<std::set<std::string>> kde_ids_with_keys(GDBusConnection* bus) {
    const std::string path = std::string("/component/") + kComponent;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.kde.kglobalaccel", path.c_str(), "org.kde.kglobalaccel.Component",
        "allShortcutInfos", nullptr, G_VARIANT_TYPE("(a(ssssssaiai))"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
    if (reply == nullptr) return std::nullopt;
    const VariantPtr owned(reply);
    std::set<std::string> ids;
    GVariantIter* infos = nullptr;
    g_variant_get(reply, "(a(ssssssaiai))", &infos);
    const gchar* id = nullptr;
    GVariantIter* keys = nullptr;
    while (g_variant_iter_next(infos, "(&s&s&s&s&s&saiai)", &id, nullptr, nullptr, nullptr, nullptr,
                               nullptr, &keys, nullptr)) {
        gint32 key = 0;
        bool any = false;
        while (g_variant_iter_next(keys, "i", &key)) any = any || key != 0;
        g_variant_iter_free(keys);
        if (any) ids.insert(id);
    }
    g_variant_iter_free(infos);
    return ids;
}

}  // namespace

ShiftedDigits shifted_digits() {
    ShiftedDigits names;
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (context == nullptr) return names;
    // The layout the environment names, else xkbcommon's default (us).
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap != nullptr) {
        for (int digit = 0; digit < 10; ++digit) {
            // evdev numbers the row 1..9, 0; xkb's key codes are evdev's plus 8.
            const xkb_keycode_t code = (digit == 0 ? KEY_0 : KEY_1 + digit - 1) + 8;
            const xkb_keysym_t* syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(keymap, code, 0, 1, &syms) != 1) continue;
            char name[64];
            if (xkb_keysym_get_name(syms[0], name, sizeof name) > 0) names[digit] = name;
        }
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    return names;
}

std::string portal_trigger(const Hotkey& hotkey, const ShiftedDigits& shifted) {
    const bool digit = hotkey.key >= Key::d0 && hotkey.key <= Key::d9;
    const std::string* symbol =
        digit && hotkey.modifiers.shift ? &shifted[static_cast<int>(hotkey.key)] : nullptr;
    const bool via_symbol = symbol != nullptr && !symbol->empty();
    std::string text;
    if (hotkey.modifiers.ctrl) text += "CTRL+";
    if (hotkey.modifiers.shift && !via_symbol) text += "SHIFT+";
    if (hotkey.modifiers.alt) text += "ALT+";
    if (hotkey.modifiers.win) text += "LOGO+";
    return text + (via_symbol ? *symbol : key_name(hotkey.key));
}

Result<std::unique_ptr<PortalShortcuts>> PortalShortcuts::create(
    ShortcutHold& hold, std::chrono::milliseconds timeout) {
    auto bus = open_session_bus();
    if (!bus) return fail(bus.error().message);
    if (auto version = portal_version(bus->get(), kInterface); !version)
        return fail(version.error().message);
    return std::unique_ptr<PortalShortcuts>(
        new PortalShortcuts(std::move(*bus), hold, timeout, shifted_digits()));
}

PortalShortcuts::PortalShortcuts(BusPtr bus, ShortcutHold& hold, std::chrono::milliseconds timeout,
                                 ShiftedDigits shifted)
    : bus_(std::move(bus)), hold_(hold), timeout_(timeout), shifted_(std::move(shifted)) {
    // One subscription for both signals; the member tells them apart.
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_.get(), kPortalName, kInterface, nullptr, kPortalPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char* member,
           GVariant* parameters,
           gpointer self) { static_cast<PortalShortcuts*>(self)->on_signal(member, parameters); },
        this, nullptr);
}

PortalShortcuts::~PortalShortcuts() {
    g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
    close_session();
}

Result<void> PortalShortcuts::register_hotkey(const Hotkey& hotkey,
                                              std::function<void()> on_press) {
    if (!on_press) return fail("no action given for " + hotkey_text(hotkey));
    const std::string id = hotkey_text(hotkey);
    const bool taken = std::any_of(entries_.begin(), entries_.end(),
                                   [&](const Entry& e) { return e.hotkey == hotkey; });
    if (taken) return fail("the combination is already registered by this process");

    entries_.push_back({id, hotkey, std::move(on_press)});
    auto bound = replace_session();
    if (!bound) {
        // The earlier ones were lost with the old session; try to get them back.
        entries_.pop_back();
        if (!entries_.empty()) (void)replace_session();
        return fail(bound.error().message);
    }
    if (std::find(bound->begin(), bound->end(), id) == bound->end()) {
        // Left in the session it would only wait for the user to bind it in
        // the desktop's settings; the next session leaves it out.
        entries_.pop_back();
        return fail("the desktop did not bind the combination (as " +
                    portal_trigger(hotkey, shifted_) + "): another program may hold it");
    }
    return {};
}

Result<void> PortalShortcuts::unregister_all() {
    close_session();
    entries_.clear();
    return {};
}

Result<std::vector<std::string>> PortalShortcuts::replace_session() {
    // The old session's shortcuts would collide with the new one's.
    close_session();

    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    for (const Entry& entry : entries_) {
        GVariantBuilder details;
        g_variant_builder_init(&details, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&details, "{sv}", "description",
                              g_variant_new_string(entry.id.c_str()));
        g_variant_builder_add(&details, "{sv}", "preferred_trigger",
                              g_variant_new_string(portal_trigger(entry.hotkey, shifted_).c_str()));
        g_variant_builder_add(&shortcuts, "(sa{sv})", entry.id.c_str(), &details);
    }
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(kComponent));
    g_variant_builder_add(&options, "{sv}", "shortcuts", g_variant_builder_end(&shortcuts));

    auto results = portal_request(bus_.get(), kInterface, "CreateSession", {}, &options,
                                  "create a shortcuts session", timeout_);
    if (!results) return fail(results.error().message);

    auto handle = portal_session_handle(results->get(), "shortcuts session");
    if (!handle) return fail(handle.error().message);
    session_ = std::move(handle.value());

    std::vector<std::string> bound;
    GVariant* list =
        g_variant_lookup_value(results->get(), "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
    if (list == nullptr) {
        // A portal that does not say which it bound: take them as asked.
        for (const Entry& entry : entries_) bound.push_back(entry.id);
        return bound;
    }
    const VariantPtr owned(list);
    GVariantIter iter;
    g_variant_iter_init(&iter, list);
    const gchar* id = nullptr;
    GVariant* details = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &details)) {
        const VariantPtr owned_details(details);
        const gchar* trigger = nullptr;
        // No trigger: registered, yet no key reaches it.
        if (g_variant_lookup(details, "trigger_description", "&s", &trigger) && *trigger != '\0')
            bound.emplace_back(id);
    }
    if (const auto with_keys = kde_ids_with_keys(bus_.get())) {
        std::erase_if(bound, [&](const std::string& b) { return with_keys->count(b) == 0; });
    }
    return bound;
}

void PortalShortcuts::close_session() {
    if (session_.empty()) return;
    close_portal_session(bus_.get(), session_);
    session_.clear();
    hold_.release_all();
}

void PortalShortcuts::on_signal(const char* member, GVariant* parameters) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
    const gchar* session = nullptr;
    const gchar* id = nullptr;
    g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
    if (session_ != session) return;  // a session we closed a moment ago
    const std::string name = member;
    if (name == "Deactivated") {
        hold_.release(id);
        return;
    }
    if (name != "Activated") return;
    const auto entry =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
    if (entry == entries_.end()) return;
    if (!hold_.press(id)) return;  // held down: a repeat
    // A copy: the action may register or unregister hotkeys.
    const std::function<void()> on_press = entry->on_press;
    try {
        on_press();
    } catch (const std::exception&) {
        // A fault in one action must not take the event loop down.
    }
}

}  // namespace pelkora
