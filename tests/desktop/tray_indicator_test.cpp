// The tray as a StatusNotifierItem, against a real watcher started on the
// session bus. The test plays the host: it finds the item through the watcher
// and reads and clicks its menu over D-Bus, as a panel would.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/prctl.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "desktop/status_notifier_host.hpp"
#include "desktop/tray_fixture.hpp"
#include "platform/linux/tray/tray_select.hpp"

namespace pelkora {
namespace {

using test::children;
using test::Host;
using test::MENU_IFACE;
using test::Shown;
using test::spin_for;
using test::spin_until;
using test::Variant;
using test::WATCHER;

// Tests a DesktopTray from the far side of the bus: one watcher process serves the whole suite,
// while each test gets a fresh Host, tray and record of choices. create_registered() has to run
// first, because it fills in the name and paths that layout(), id_of() and click() address their
// calls to. A click leaves on the Host's own connection, reaches the tray in this same process and
// ends up as an entry id in chosen_. The tray answers only while the main context runs, so the
// tests wait by spinning it.
class TrayIndicatorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_ready_ = gtk_init_check(nullptr, nullptr);
        // With a watcher already on the bus, watcher_ stays null and SetUp fails, rather than
        // testing against a process this suite did not start and cannot stop.
        if (!gtk_ready_ || status_notifier_watcher_present()) return;
        gchar* program = g_find_program_in_path("status-notifier-watcher");
        if (program == nullptr) return;
        // The child setup runs between fork and exec, and the death signal set there stays in
        // force once the watcher's program is loaded.
        GSubprocessLauncher* launcher =
            g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_SILENCE);
        // Should the test die, the watcher must not outlive it and fool the
        // XEmbed tests that share the bus.
        g_subprocess_launcher_set_child_setup(
            launcher, [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }, nullptr, nullptr);
        // A failed spawn also leaves watcher_ null, which SetUp reports.
        watcher_ = g_subprocess_launcher_spawn(launcher, nullptr, program, nullptr);
        g_object_unref(launcher);
        g_free(program);
    }

    static void TearDownTestSuite() {
        if (watcher_ == nullptr) return;
        // Signal, then wait, so that the process is gone before the bus is polled for its name.
        g_subprocess_send_signal(watcher_, SIGTERM);
        g_subprocess_wait(watcher_, nullptr, nullptr);
        g_clear_object(&watcher_);
        // The bus drops the name a moment after the process is gone.
        spin_until([] { return !status_notifier_watcher_present(); }, 10000);
    }

    void SetUp() override {
        // Comes before the check of watcher_: without a display SetUpTestSuite returns early and
        // leaves it null, which should skip the test, not fail it.
        if (!gtk_ready_) GTEST_SKIP() << "no display";
        ASSERT_NE(watcher_, nullptr)
            << "cannot start status-notifier-watcher (scripts/setup installs it), or another "
               "watcher already owns the name";
        // The spawn returns once the process exists, which can be before it owns its name; a tray
        // created with no watcher present takes the XEmbed kind instead.
        ASSERT_TRUE(spin_until([] { return status_notifier_watcher_present(); }, 30000))
            << "the watcher did not take its name on the session bus";
        ASSERT_NE(host_.bus(), nullptr) << host_.error();
        png_ = test::tray_icon_png();
        ASSERT_FALSE(png_.empty());
    }

    TraySpec spec() { return test::recording_tray_spec(png_, chosen_, double_clicks_); }

    // Creates the tray and waits for it to register with the watcher; then
    // `item_name_` and `item_path_` address it and `menu_path_` its menu.
    void create_registered() {
        ASSERT_TRUE(tray_.create(spec()).ok());
        // Any other kind never registers, and the wait below would run its full 30 seconds.
        ASSERT_EQ(tray_.kind(), TrayKind::status_notifier);
        EXPECT_TRUE(tray_.host_present());
        // This is the process's shared connection, under whose name the item is expected; host_
        // has a connection of its own with a different unique name.
        GDBusConnection* own_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(own_bus, nullptr);
        const std::string unique = g_dbus_connection_get_unique_name(own_bus);
        g_object_unref(own_bus);

        std::string entry;
        ASSERT_TRUE(spin_until(
            [&] {
                Variant items = host_.property(WATCHER, "/StatusNotifierWatcher", WATCHER,
                                               "RegisteredStatusNotifierItems");
                // A failed read counts as not yet registered, and spin_until asks again.
                if (!items) return false;
                for (gsize i = 0; i < g_variant_n_children(items.get()); ++i) {
                    const gchar* s = nullptr;
                    g_variant_get_child(items.get(), i, "&s", &s);
                    // Searches within the entry, so it matches with or without an object path
                    // after the bus name. The text is copied, as `s` points into `items`.
                    if (std::string(s).find(unique) != std::string::npos) entry = s;
                }
                return !entry.empty();
            },
            30000))
            << "the item did not register with the watcher";
        // Watchers list "bus-name/object/path"; this one lists the bare bus
        // name and keeps the path in a property of its own.
        const auto slash = entry.find('/');
        // ":1.42/Item" has its slash at 5 and splits into ":1.42" and "/Item"; for a bare ":1.42"
        // the slash is npos and substr keeps the whole string.
        item_name_ = entry.substr(0, slash);
        EXPECT_EQ(item_name_, unique);
        if (slash != std::string::npos) {
            item_path_ = entry.substr(slash);
        } else {
            Variant pairs =
                host_.property(WATCHER, "/StatusNotifierWatcher", WATCHER, "RegisteredSNIEntries");
            ASSERT_TRUE(pairs);
            for (gsize i = 0; i < g_variant_n_children(pairs.get()); ++i) {
                const gchar* name = nullptr;
                const gchar* path = nullptr;
                // The "&s" pointers are borrowed from `pairs`, so the path is copied into
                // item_path_ before `pairs` is released.
                g_variant_get_child(pairs.get(), i, "(&s&s)", &name, &path);
                if (name == unique) item_path_ = path;
            }
            ASSERT_FALSE(item_path_.empty()) << "the watcher has no path for " << unique;
        }

        std::string error;
        Variant menu =
            host_.property(item_name_, item_path_, "org.kde.StatusNotifierItem", "Menu", &error);
        ASSERT_TRUE(menu) << error;
        ASSERT_TRUE(g_variant_is_of_type(menu.get(), G_VARIANT_TYPE_OBJECT_PATH));
        menu_path_ = g_variant_get_string(menu.get(), nullptr);
    }

    std::vector<Shown> layout() {
        std::string error;
        // Parent 0 is the menu's root, depth -1 asks for all levels, and the empty list of names
        // asks for every property.
        Variant reply =
            host_.call(item_name_, menu_path_, MENU_IFACE, "GetLayout",
                       g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), &error);
        EXPECT_TRUE(reply) << error;
        // The failure is already recorded; an empty list spares the callers a null check.
        if (!reply) return {};
        return children(reply.get());
    }

    // Reads the menu afresh on each call, so the label must be the one shown now; the first match
    // wins.
    gint32 id_of(const std::string& label) {
        for (const Shown& s : layout())
            if (s.label == label) return s.id;
        ADD_FAILURE() << "no entry \"" << label << "\"";
        return -1;
    }

    void click(gint32 id) {
        std::string error;
        // The reply only confirms the event was delivered; the choice may be recorded later, so
        // tests wait on chosen_ after clicking.
        Variant reply =
            host_.call(item_name_, menu_path_, MENU_IFACE, "Event",
                       g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), &error);
        EXPECT_TRUE(reply) << error;
    }

    static inline bool gtk_ready_ = false;
    static inline GSubprocess* watcher_ = nullptr;
    Host host_;
    std::vector<std::uint8_t> png_;
    DesktopTray tray_;
    std::string item_name_, item_path_, menu_path_;
    std::vector<std::string> chosen_;
    int double_clicks_ = 0;
};

TEST_F(TrayIndicatorTest, RegistersWithTheWatcherAndShowsItsIconAndTitle) {
    create_registered();
    // A failed ASSERT inside create_registered() leaves only that function; without this return
    // the test would go on with empty names and paths.
    if (HasFatalFailure()) return;
    const std::string item = "org.kde.StatusNotifierItem";
    Variant title = host_.property(item_name_, item_path_, item.c_str(), "Title");
    ASSERT_TRUE(title);
    EXPECT_STREQ(g_variant_get_string(title.get(), nullptr), "Pelkora");
    Variant status = host_.property(item_name_, item_path_, item.c_str(), "Status");
    ASSERT_TRUE(status);
    EXPECT_STREQ(g_variant_get_string(status.get(), nullptr), "Active");

    // The host finds the image as IconName.png in IconThemePath.
    Variant name = host_.property(item_name_, item_path_, item.c_str(), "IconName");
    Variant dir = host_.property(item_name_, item_path_, item.c_str(), "IconThemePath");
    ASSERT_TRUE(name);
    ASSERT_TRUE(dir);
    const std::filesystem::path file =
        std::filesystem::path(g_variant_get_string(dir.get(), nullptr)) /
        (std::string(g_variant_get_string(name.get(), nullptr)) + ".png");
    std::ifstream in(file, std::ios::binary);
    // A missing file reads as no bytes and cannot pass, since SetUp made sure png_ is not empty.
    EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}), png_) << file;
}

TEST_F(TrayIndicatorTest, MenuOverDBusHasTheEntriesInOrder) {
    create_registered();
    if (HasFatalFailure()) return;
    const std::vector<Shown> shown = layout();
    const auto want = test::tray_entries();
    // Must be fatal: the loop indexes `shown` by the size of `want`.
    ASSERT_EQ(shown.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(shown[i].visible);
        EXPECT_EQ(shown[i].separator, want[i].is_separator());
        if (want[i].is_separator()) continue;
        EXPECT_EQ(shown[i].label, want[i].text);
        EXPECT_EQ(shown[i].enabled, want[i].enabled);
    }
    EXPECT_TRUE(chosen_.empty());
}

TEST_F(TrayIndicatorTest, ClickEventReportsTheEntryAndADisabledOneIsIgnored) {
    create_registered();
    if (HasFatalFailure()) return;
    // A host may send a click for a disabled entry all the same.
    click(id_of("Pelkora – veikia"));
    click(id_of("Nustatymai"));
    ASSERT_TRUE(spin_until([&] { return !chosen_.empty(); }));
    // The events are handled in order: a forwarded disabled click would be first.
    spin_for(200);
    // Comparing the whole list also catches a click reported twice.
    EXPECT_EQ(chosen_, std::vector<std::string>{"settings"});

    click(id_of("Išeiti"));
    ASSERT_TRUE(spin_until([&] { return chosen_.size() == 2; }));
    EXPECT_EQ(chosen_.back(), "quit");
    EXPECT_EQ(double_clicks_, 0);
}

TEST_F(TrayIndicatorTest, SetTextIsAnnouncedAndShownOverDBus) {
    create_registered();
    if (HasFatalFailure()) return;
    // Taken before the text changes, because id_of() could not find the old label afterwards.
    const gint32 pause = id_of("Pristabdyti");
    // One counter serves both signals, as either tells a host to read again. Subscribing before
    // set_text keeps the announcement from being missed.
    int announced = 0;
    host_.count_signal(item_name_, MENU_IFACE, "ItemsPropertiesUpdated", &announced);
    host_.count_signal(item_name_, MENU_IFACE, "LayoutUpdated", &announced);
    ASSERT_TRUE(tray_.set_text("pause", "Tęsti").ok());
    ASSERT_TRUE(tray_.set_text("status", "Pelkora – pristabdyta").ok());
    // Hosts re-read the menu only when told.
    EXPECT_TRUE(spin_until([&] { return announced > 0; }));
    std::vector<Shown> shown;
    // Polls because the first announcement may come before both texts are in place; the size is
    // compared first so that the indexing stays in range.
    EXPECT_TRUE(spin_until([&] {
        shown = layout();
        return shown.size() == test::tray_entries().size() && shown[4].label == "Tęsti" &&
               shown[0].label == "Pelkora – pristabdyta";
    })) << "GetLayout still shows \""
        << (shown.size() > 4 ? shown[4].label : "?") << "\"";
    // The expectation above does not stop the test on a timeout, so the size is checked again
    // before indexing.
    ASSERT_EQ(shown.size(), test::tray_entries().size());
    EXPECT_FALSE(shown[0].enabled) << "the entry keeps its state under a new text";
    EXPECT_EQ(shown[4].id, pause) << "the entry keeps its id under a new text";

    // Uses the id read before the change, as a host still holding the old layout would.
    click(pause);
    ASSERT_TRUE(spin_until([&] { return !chosen_.empty(); }));
    EXPECT_EQ(chosen_, std::vector<std::string>{"pause"});
}

}  // namespace
}  // namespace pelkora
