// The tray on the virtual desktop: the icon in trayer (an XEmbed host), driven
// by real pointer and key events through XTest; menu texts read in-process.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "desktop/tray_fixture.hpp"
#include "platform/linux/tray/tray_indicator.hpp"
#include "platform/linux/tray/tray_select.hpp"
#include "platform/linux/tray/tray_status_icon.hpp"

// Xlib's macros (None, Bool) clash with GoogleTest's names: include it last.
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace pelkora {
namespace {

using test::spin_for;
using test::spin_until;

// Real input through the X server, on a connection of its own.
class Pointer {
public:
    // A null name means the display from the DISPLAY variable. If it cannot be opened the pointer
    // stays null; ok() tells, and the input methods pass it on unchecked, so SetUp asserts ok()
    // first.
    Pointer() : display_(XOpenDisplay(nullptr)) {}
    ~Pointer() {
        // The fixture builds its Pointer before SetUp can skip, so without a display this runs
        // with null, which XCloseDisplay does not take.
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }
    // Screen -1 stands for the screen the pointer is on; x and y are absolute root coordinates.
    // The last argument of the XTest calls is a delay in milliseconds, and CurrentTime is 0: no
    // delay.
    void move(int x, int y) { XTestFakeMotionEvent(display_, -1, x, y, CurrentTime), sync(); }
    // Press and release go out back to back with no delay, so two calls in a row fall within the
    // double-click time.
    void click(unsigned button) {
        XTestFakeButtonEvent(display_, button, True, CurrentTime);
        XTestFakeButtonEvent(display_, button, False, CurrentTime);
        sync();
    }
    void key(KeySym sym) {
        // XTest sends key codes, not symbols, and no modifier is pressed here, so this suits keys
        // that need none, such as Down and Return.
        const KeyCode code = XKeysymToKeycode(display_, sym);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        sync();
    }

private:
    // XSync flushes Xlib's buffer and waits until the server has handled the requests. GTK still
    // sees the events only when its own loop runs, so callers spin afterwards.
    void sync() { XSync(display_, False); }
    Display* display_;
};

// Read from the live settings, so the click tests' waits follow the session's double-click time;
// 400 is just the starting value.
int double_click_ms() {
    gint ms = 400;
    g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &ms, nullptr);
    return ms;
}

// A test calls create_embedded() first, which finds the icon's place, then pop_up_menu(), which
// clicks there, then click_item(), which needs the menu laid out on screen. Tests that make a tray
// of their own leave tray_ uncreated.
class TrayTest : public ::testing::Test {
protected:
    // Runs once before the suite's tests. gtk_init_check returns false without a display where
    // gtk_init would end the program, so the tests can skip instead.
    static void SetUpTestSuite() { gtk_ready_ = gtk_init_check(nullptr, nullptr); }

    void SetUp() override {
        if (!gtk_ready_) GTEST_SKIP() << "no display";
        Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
        // A tray host announces itself by owning this selection, S0 being screen 0. With no owner
        // nothing would embed the icon, and the tests would run into their timeouts.
        if (XGetSelectionOwner(x, XInternAtom(x, "_NET_SYSTEM_TRAY_S0", False)) == None)
            GTEST_SKIP() << "no XEmbed tray host on this display";
        ASSERT_TRUE(pointer_.ok());
        png_ = test::tray_icon_png();
        ASSERT_FALSE(png_.empty());
    }

    // The recorded choices and double clicks end up in chosen_ and double_clicks_, which the tests
    // read after sending input.
    TraySpec spec() { return test::recording_tray_spec(png_, chosen_, double_clicks_); }

    // Gives an empty rectangle until the icon is embedded and its geometry known;
    // create_embedded() reads width 0 as not ready. The deprecation macros act at compile time, so
    // the early return between them skips nothing.
    GdkRectangle icon_area() {
        GdkRectangle area{};
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        if (!gtk_status_icon_is_embedded(tray_.status_icon()) ||
            !gtk_status_icon_get_geometry(tray_.status_icon(), nullptr, &area, nullptr))
            return {};
        G_GNUC_END_IGNORE_DEPRECATIONS
        return area;
    }

    // Creates the icon and waits until trayer has embedded it and stopped
    // moving it: it lays the icons out again after one comes or goes.
    void create_embedded() {
        ASSERT_TRUE(tray_.create(spec()).ok());
        GdkRectangle last{};
        auto since = std::chrono::steady_clock::now();
        ASSERT_TRUE(spin_until([&] {
            const GdkRectangle now = icon_area();
            const auto t = std::chrono::steady_clock::now();
            // Every change of the area restarts the wait. An icon that appears at 100 ms and is
            // shifted at 300 ms is accepted only after 550 ms.
            if (!gdk_rectangle_equal(&now, &last)) {
                last = now;
                since = t;
                return false;
            }
            // The width check matters because an icon not yet embedded has a steady area too: the
            // empty one, equal to the initial `last`.
            return now.width > 0 && t - since > std::chrono::milliseconds(250);
        })) << "trayer did not embed the icon";
        icon_x_ = last.x + last.width / 2;
        icon_y_ = last.y + last.height / 2;
    }

    // Reads the menu of tray_, so tray_ must have been created first.
    GtkWidget* menu_widget() { return GTK_WIDGET(tray_.menu()->widget()); }
    bool menu_shown() { return gtk_widget_get_mapped(menu_widget()); }

    void pop_up_menu() {
        pointer_.move(icon_x_, icon_y_);
        pointer_.click(3);
        ASSERT_TRUE(spin_until([&] { return menu_shown(); }))
            << "right click did not open the menu";
        spin_for(100);  // the menu takes its grab after it maps
    }

    // The centre of `id`'s item on the screen.
    std::pair<int, int> item_centre(const char* id) {
        // The item's centre is first expressed in the coordinates of the menu's toplevel, then
        // shifted by that window's origin on the root. With the origin at (800, 900) and the
        // centre at (100, 40) inside it, the result is (900, 940). The menu must be on screen:
        // before that there is no window or allocation to measure.
        GtkWidget* item = GTK_WIDGET(tray_.menu()->item(id));
        GtkWidget* top = gtk_widget_get_toplevel(item);
        int ox = 0, oy = 0, x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
        gtk_widget_translate_coordinates(item, top, gtk_widget_get_allocated_width(item) / 2,
                                         gtk_widget_get_allocated_height(item) / 2, &x, &y);
        return {ox + x, oy + y};
    }

    void click_item(const char* id) {
        auto [x, y] = item_centre(id);
        pointer_.move(x, y);
        // Lets the menu handle the motion, so that the item is under the pointer for GTK before
        // the press arrives.
        spin_for(50);
        pointer_.click(1);
    }

    // Static because SetUpTestSuite, which sets it, has no fixture object.
    static inline bool gtk_ready_ = false;
    Pointer pointer_;
    std::vector<std::uint8_t> png_;
    StatusIconTray tray_;
    std::vector<std::string> chosen_;
    int double_clicks_ = 0;
    int icon_x_ = 0, icon_y_ = 0;
};

TEST_F(TrayTest, PicksTheXEmbedIconWhenNoWatcherRuns) {
    // The kinds expected below hold for a session without a watcher, so a running one stops the
    // test here.
    ASSERT_FALSE(status_notifier_watcher_present());
    DesktopTray tray;
    EXPECT_EQ(tray.kind(), TrayKind::none);
    ASSERT_TRUE(tray.create(spec()).ok());
    EXPECT_EQ(tray.kind(), TrayKind::xembed);
    EXPECT_TRUE(tray.host_present()) << "trayer holds the tray selection";
    EXPECT_FALSE(tray.create(spec()).ok()) << "a second create must not make a second icon";
}

TEST_F(TrayTest, IconIsEmbeddedInTheTrayHostWithItsTooltip) {
    create_embedded();
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gchar* tip = gtk_status_icon_get_tooltip_text(tray_.status_icon());
    G_GNUC_END_IGNORE_DEPRECATIONS
    EXPECT_STREQ(tip, "Pelkora");
    // The getter returns a newly allocated string that the caller must free.
    g_free(tip);
    // trayer is the 40 px panel along the bottom of the 1080 px screen.
    EXPECT_GE(icon_y_, 1040);
}

TEST_F(TrayTest, RightClickShowsTheMenuWithItsTextsAndStates) {
    create_embedded();
    pop_up_menu();

    GList* children = gtk_container_get_children(GTK_CONTAINER(menu_widget()));
    const auto want = test::tray_entries();
    // Fatal on purpose: the loop indexes `want` by the child's position, and a surplus child would
    // read past its end.
    ASSERT_EQ(g_list_length(children), want.size());
    std::size_t i = 0;
    for (GList* l = children; l != nullptr; l = l->next, ++i) {
        SCOPED_TRACE(i);
        auto* widget = GTK_WIDGET(l->data);
        EXPECT_TRUE(gtk_widget_get_visible(widget));
        // A separator has no label or state to compare. `continue` still advances the index, which
        // keeps both lists in step.
        if (want[i].is_separator()) {
            EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(widget));
            continue;
        }
        // Compares pointers: the widget looked up by id must be the very one at this position in
        // the menu.
        EXPECT_EQ(GTK_MENU_ITEM(widget), tray_.menu()->item(want[i].id));
        EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(widget)), want[i].text.c_str());
        EXPECT_EQ(gtk_widget_get_sensitive(widget), want[i].enabled);
    }
    // The list belongs to the caller, the widgets in it to the menu, so only the list is freed.
    g_list_free(children);
    EXPECT_TRUE(chosen_.empty());
    EXPECT_EQ(double_clicks_, 0);
}

TEST_F(TrayTest, ClickingAnItemReportsItsIdAndTheDisabledOneCannotBeChosen) {
    create_embedded();
    pop_up_menu();

    click_item("status");
    // Nothing happening cannot be waited for, so a fixed time passes in which a wrong report would
    // arrive. The menu stays open for the next click, without a second pop_up_menu().
    spin_for(200);
    EXPECT_TRUE(chosen_.empty());
    EXPECT_TRUE(menu_shown()) << "a disabled item must not close the menu";

    click_item("settings");
    ASSERT_TRUE(spin_until([&] { return !chosen_.empty(); }));
    // Time for the menu to close and for a surplus report to show up; the comparison below accepts
    // exactly one.
    spin_for(100);
    EXPECT_EQ(chosen_, std::vector<std::string>{"settings"});
    EXPECT_FALSE(menu_shown());
}

TEST_F(TrayTest, KeyboardChoosesAnItem) {
    create_embedded();
    pop_up_menu();
    // The first item is disabled, so Down lands on the second, then the third.
    pointer_.key(XK_Down);
    // No loop runs between the keys: they queue up in order and the menu handles them once
    // spin_until() spins.
    pointer_.key(XK_Down);
    pointer_.key(XK_Return);
    ASSERT_TRUE(spin_until([&] { return !chosen_.empty(); }));
    EXPECT_EQ(chosen_, std::vector<std::string>{"settings"});
}

TEST_F(TrayTest, SetTextChangesTheShownLabel) {
    create_embedded();
    // Both texts change before the menu has ever been shown, so this covers labels set on a menu
    // that is still closed.
    ASSERT_TRUE(tray_.set_text("pause", "Tęsti").ok());
    ASSERT_TRUE(tray_.set_text("status", "Pelkora – pristabdyta").ok());
    pop_up_menu();
    EXPECT_STREQ(gtk_menu_item_get_label(tray_.menu()->item("pause")), "Tęsti");
    EXPECT_STREQ(gtk_menu_item_get_label(tray_.menu()->item("status")), "Pelkora – pristabdyta");
    // The item keeps its id and state under the new text.
    EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(tray_.menu()->item("status"))));
    click_item("pause");
    ASSERT_TRUE(spin_until([&] { return !chosen_.empty(); }));
    EXPECT_EQ(chosen_, std::vector<std::string>{"pause"});

    // Three refusals: an unknown id, bytes that never occur in UTF-8, and an empty id. The last
    // check shows that a refused text leaves the old label.
    EXPECT_FALSE(tray_.set_text("nope", "x").ok());
    EXPECT_FALSE(tray_.set_text("pause", "\xff\xfe").ok());
    EXPECT_FALSE(tray_.set_text("", "x").ok()) << "separators have no text";
    EXPECT_STREQ(gtk_menu_item_get_label(tray_.menu()->item("pause")), "Tęsti");
}

TEST_F(TrayTest, SingleLeftClickDoesNothing) {
    create_embedded();
    pointer_.move(icon_x_, icon_y_);
    pointer_.click(1);
    // Waits out the double-click time plus a margin, so that an action held back until the click
    // proves to be single would show as well.
    spin_for(double_click_ms() + 200);
    EXPECT_EQ(double_clicks_, 0);
    EXPECT_TRUE(chosen_.empty());
    EXPECT_FALSE(menu_shown());
}

TEST_F(TrayTest, DoubleClickCallsItsHandlerOnceAndNothingElse) {
    create_embedded();
    pointer_.move(icon_x_, icon_y_);
    pointer_.click(1);
    pointer_.click(1);
    spin_for(double_click_ms() + 200);
    EXPECT_EQ(double_clicks_, 1);
    EXPECT_TRUE(chosen_.empty());
    EXPECT_FALSE(menu_shown());

    // GDK counts a press within twice the double-click time of a double
    // click as a triple click; past that, a second double click is a call again.
    spin_for(double_click_ms());
    // At a setting of 400 ms, 400 + 200 + 400 = 1000 ms have passed since the last press, beyond
    // the 800 ms in which GDK would still count on.
    pointer_.click(1);
    pointer_.click(1);
    spin_for(double_click_ms() + 200);
    EXPECT_EQ(double_clicks_, 2);
}

TEST_F(TrayTest, CreateRejectsBadInputAndKeepsNoIcon) {
    // Each case spoils one thing in an otherwise valid spec, so a refusal has a single cause.
    struct Case {
        const char* name;
        std::function<void(TraySpec&)> spoil;
    };
    // Half the file still starts with the PNG signature, so looking at the first bytes would not
    // catch it. The cases capture this vector by reference, so it must outlive them.
    const std::vector<std::uint8_t> truncated(png_.begin(), png_.begin() + png_.size() / 2);
    const std::vector<std::uint8_t> jpeg_magic{0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 'J', 'F'};
    const std::vector<Case> cases = {
        {"no image", [](TraySpec& s) { s.png = {}; }},
        {"half a PNG", [&](TraySpec& s) { s.png = truncated; }},
        {"not a PNG", [&](TraySpec& s) { s.png = jpeg_magic; }},
        {"an id twice",
         [](TraySpec& s) {
             // This is a duplicate because the shared entries already hold the id "quit".
             s.menu.push_back({"quit", "Again", true});
         }},
        {"text not UTF-8", [](TraySpec& s) { s.menu[2].text = "bad \xc3"; }},
        {"tooltip not UTF-8", [](TraySpec& s) { s.tooltip = "\x80"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new spec for each case, so that the damage does not add up.
        TraySpec s = spec();
        c.spoil(s);
        StatusIconTray tray;
        auto r = tray.create(std::move(s));
        ASSERT_FALSE(r.ok());
        EXPECT_FALSE(r.error().message.empty());
        EXPECT_EQ(tray.status_icon(), nullptr);
        EXPECT_FALSE(tray.set_text("pause", "x").ok());
        // A failed create leaves the object usable.
        EXPECT_TRUE(tray.create(spec()).ok());
    }
}

// Without a watcher the indicator cannot be shown, but it still sets itself
// up: the icon file for the host, in a private folder that goes away with it.
TEST_F(TrayTest, IndicatorKeepsItsIconInAPrivateFolderUntilItEnds) {
    const std::filesystem::path runtime = g_get_user_runtime_dir();
    std::filesystem::path dir;
    {
        // The inner block ends the tray's life before the last check; `dir` is declared outside it
        // to be looked at afterwards.
        IndicatorTray tray(runtime);
        ASSERT_TRUE(tray.create(spec()).ok());
        dir = tray.icon_dir();
        ASSERT_EQ(dir.parent_path(), runtime);
        struct stat st {};
        ASSERT_EQ(stat(dir.c_str(), &st), 0);
        // The mask drops the file type bits; 0700 leaves access to the owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        const std::string icon = app_indicator_get_icon(tray.indicator());
        // The host looks the icon up by name in the theme path, so the file must be that name plus
        // ".png" in this folder.
        std::ifstream in(dir / (icon + ".png"), std::ios::binary);
        EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), png_);
        EXPECT_STREQ(app_indicator_get_icon_theme_path(tray.indicator()), dir.c_str());
        EXPECT_EQ(app_indicator_get_menu(tray.indicator()), tray.menu()->widget());
        ASSERT_TRUE(tray.set_text("pause", "Tęsti").ok());
        EXPECT_STREQ(gtk_menu_item_get_label(tray.menu()->item("pause")), "Tęsti");
    }
    EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
}  // namespace pelkora
