#pragma once
// The desktop's text size on Linux. Plasma: kdeglobals' forced font DPI
// (General/forceFontDPI, what "Fixed font DPI" writes), over 96. GNOME and
// desktops on its settings: org.gnome.desktop.interface text-scaling-factor.
// Elsewhere, GTK's Xft DPI over 96 (gtk-xft-dpi, which the desktop's
// XSETTINGS or Xft.dpi give). Changes are watched in all three.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "platform/text_scale.hpp"

namespace pelkora {

// forceFontDPI in a kdeglobals text, when it is there, a whole number and
// positive (KDE writes 0 for "not forced").
std::optional<int> kde_forced_font_dpi(std::string_view kdeglobals);

// Which of the desktops' settings speaks for the user here.
enum class TextSizeSource { kde, gnome, gtk };
// From XDG_CURRENT_DESKTOP (colon-separated names) and whether the user has
// set GNOME's factor at all: a value of their own counts on any desktop.
TextSizeSource text_size_source(std::string_view current_desktop, bool gnome_value_set);

class DesktopTextScale final : public TextScale {
public:
    // GTK must be initialised; on the event-loop thread. `config_dir` holds
    // kdeglobals (GLib's user config dir in the program).
    explicit DesktopTextScale(std::filesystem::path config_dir);
    ~DesktopTextScale() override;
    DesktopTextScale(const DesktopTextScale&) = delete;
    DesktopTextScale& operator=(const DesktopTextScale&) = delete;

    std::optional<double> factor() override;
    void watch(std::function<void()> changed) override;

private:
    void notify() const;

    std::filesystem::path kdeglobals_;
    GSettings* gnome_ = nullptr;  // null where the schema is not installed
    GFileMonitor* kde_monitor_ = nullptr;
    GtkSettings* gtk_ = nullptr;
    gulong gnome_handler_ = 0;
    gulong kde_handler_ = 0;
    gulong gtk_handler_ = 0;
    std::function<void()> changed_;
};

}  // namespace pelkora
