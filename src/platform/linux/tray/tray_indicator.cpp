#include "platform/linux/tray/tray_indicator.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/linux/tray/tray_parts.hpp"
#include "platform/paths.hpp"

namespace pelkora {

namespace {

// The icon's name without ".png": hosts look it up in the icon theme path.
std::string icon_name() {
    return std::string(APP_ID) + "-tray";
}

}  // namespace

IndicatorTray::IndicatorTray(std::filesystem::path runtime_dir)
    : runtime_dir_(std::move(runtime_dir)) {}

IndicatorTray::~IndicatorTray() {
    // The indicator holds a reference on the menu: let it go first.
    if (indicator_ != nullptr) {
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(indicator_);
    }
    menu_.reset();
    remove_icon_dir();
}

void IndicatorTray::remove_icon_dir() {
    if (icon_dir_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(icon_dir_, ec);  // nothing to do about a failure at exit
    icon_dir_.clear();
}

Result<void> IndicatorTray::create(TraySpec spec) {
    if (indicator_ != nullptr) return fail("the tray icon exists already");
    // Decoding checks the bytes before they are handed to the host as a file.
    auto parts = make_tray_parts(spec);
    if (!parts) return fail(parts.error());

    // The host reads the icon from a file. The image is no secret; the
    // private folder only keeps other users from swapping it.
    // The runtime folder falls back to the cache folder, which may not exist yet.
    if (g_mkdir_with_parents(runtime_dir_.c_str(), 0700) != 0)
        return fail("cannot make the folder " + runtime_dir_.string() +
                    " for the tray icon: " + std::strerror(errno));
    std::string templ = (runtime_dir_ / (std::string(APP_ID) + "-tray-XXXXXX")).string();
    if (g_mkdtemp_full(templ.data(), 0700) == nullptr)
        return fail("cannot make a folder for the tray icon in " + runtime_dir_.string() + ": " +
                    std::strerror(errno));
    icon_dir_ = templ;
    const std::filesystem::path file = icon_dir_ / (icon_name() + ".png");
    GError* error = nullptr;
    if (!g_file_set_contents(file.c_str(), reinterpret_cast<const gchar*>(spec.png.data()),
                             static_cast<gssize>(spec.png.size()), &error)) {
        std::string text = error->message;
        g_clear_error(&error);
        remove_icon_dir();
        return fail("cannot write the tray icon: " + text);
    }

    const std::string indicator_id = std::string(APP_ID) + "-" + spec.id;
    indicator_ =
        app_indicator_new_with_path(indicator_id.c_str(), icon_name().c_str(),
                                    APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir_.c_str());
    menu_ = std::move(parts->menu);
    // StatusNotifier hosts show the title where a tooltip would be.
    app_indicator_set_title(indicator_, spec.tooltip.c_str());
    app_indicator_set_icon_full(indicator_, icon_name().c_str(), spec.tooltip.c_str());
    app_indicator_set_menu(indicator_, menu_->widget());
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    return {};
}

Result<void> IndicatorTray::set_text(std::string_view id, std::string_view text) {
    if (menu_ == nullptr) return fail("the tray icon has not been created");
    return menu_->set_text(id, text);
}

Result<void> IndicatorTray::set_tooltip(std::string_view text) {
    if (indicator_ == nullptr) return fail("the tray icon has not been created");
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return fail("the tray tooltip is not valid UTF-8");
    const std::string tooltip(text);
    app_indicator_set_title(indicator_, tooltip.c_str());
    app_indicator_set_icon_full(indicator_, icon_name().c_str(), tooltip.c_str());
    return {};
}

}  // namespace pelkora
