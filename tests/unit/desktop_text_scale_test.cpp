// Which desktop's setting speaks for the text size, and Plasma's forced font
// DPI as kdeglobals holds it (KConfig's format: groups, "key=value", the
// "[$i]" mark of an immutable key, the last value written winning).

#include "platform/linux/services/desktop_text_scale.hpp"

#include <gtest/gtest.h>

namespace pelkora {
namespace {

TEST(KdeForcedFontDpi, ReadsTheGeneralGroupsValue) {
    struct Case {
        const char* text;
        std::optional<int> expected;
    } cases[] = {
        {"[General]\nforceFontDPI=144\n", 144},
        {"[General]\r\nfont=Noto Sans,10\r\nforceFontDPI = 192 \r\n", 192},
        {"[General]\nforceFontDPI[$i]=120\n", 120},
        {"[General]\nforceFontDPI=0\n", std::nullopt},  // Plasma's "not forced"
        {"[General]\nforceFontDPI=\n", std::nullopt},
        {"[General]\nforceFontDPI=-96\n", std::nullopt},
        {"[General]\nforceFontDPI=14x\n", std::nullopt},
        {"[General]\nforceFontDPI=99999999999\n", std::nullopt},
        {"[KDE]\nforceFontDPI=144\n", std::nullopt},  // another group's key
        {"[General]\nforceFontDPI=144\n[KDE]\nforceFontDPI=96\n", 144},
        {"[General]\nforceFontDPI=144\nforceFontDPI=120\n", 120},
        {"# forceFontDPI=144\n[General]\n#forceFontDPI=144\n", std::nullopt},
        {"forceFontDPI=144\n", std::nullopt},  // before any group
        {"", std::nullopt},
        {"[General]\nforceFontDPI=144", 144},  // no last newline
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kde_forced_font_dpi(c.text), c.expected);
    }
}

TEST(TextSizeSource, PlasmaFirstThenGnomesSettingsThenGtk) {
    using S = TextSizeSource;
    struct Case {
        const char* desktop;
        bool gnome_set;
        S expected;
    } cases[] = {
        {"KDE", false, S::kde},
        {"KDE", true, S::kde},
        {"GNOME", false, S::gnome},
        {"ubuntu:GNOME", false, S::gnome},
        {"X-Cinnamon", false, S::gnome},
        // A window manager without settings of its own: GTK's Xft DPI,
        // unless the user set GNOME's factor themselves.
        {"i3", false, S::gtk},
        {"i3", true, S::gnome},
        {"", false, S::gtk},
        {"sway", true, S::gnome},
        {"GNOME-Flashback:GNOME", false, S::gnome},
        {"KDEx", false, S::gtk},  // names match whole
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktop);
        EXPECT_EQ(text_size_source(c.desktop, c.gnome_set), c.expected);
    }
}

}  // namespace
}  // namespace pelkora
