// The tray on a desktop that starts with no tray host at all (a private
// virtual desktop without trayer, no StatusNotifier watcher on the bus), and
// what happens when a host turns up later.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "desktop/private_desktop.hpp"
#include "desktop/status_notifier_host.hpp"
#include "desktop/tray_fixture.hpp"
#include "platform/linux/tray/tray_select.hpp"

namespace pelkora {
namespace {

using test::PrivateDesktop;
using test::spin_for;
using test::spin_until;
using test::Variant;
using test::WATCHER;

// The labels of this process's StatusNotifier item's menu as a host reads
// them, or nothing while the item is not registered with the watcher.
std::vector<std::string> registered_menu_labels(test::Host& host) {
    GDBusConnection* own_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    const std::string unique = g_dbus_connection_get_unique_name(own_bus);
    g_object_unref(own_bus);
    Variant items =
        host.property(WATCHER, "/StatusNotifierWatcher", WATCHER, "RegisteredStatusNotifierItems");
    if (!items) return {};
    std::string path;
    bool ours = false;
    for (gsize i = 0; i < g_variant_n_children(items.get()); ++i) {
        const gchar* entry = nullptr;
        g_variant_get_child(items.get(), i, "&s", &entry);
        const std::string e = entry;
        if (!e.starts_with(unique)) continue;
        ours = true;
        if (e.find('/') != std::string::npos) path = e.substr(e.find('/'));
    }
    if (!ours) return {};
    // This watcher lists bare bus names and keeps the paths apart.
    if (path.empty()) {
        Variant pairs =
            host.property(WATCHER, "/StatusNotifierWatcher", WATCHER, "RegisteredSNIEntries");
        if (!pairs) return {};
        for (gsize i = 0; i < g_variant_n_children(pairs.get()); ++i) {
            const gchar* name = nullptr;
            const gchar* object = nullptr;
            g_variant_get_child(pairs.get(), i, "(&s&s)", &name, &object);
            if (name == unique) path = object;
        }
    }
    Variant menu = host.property(unique, path, "org.kde.StatusNotifierItem", "Menu");
    if (!menu) return {};
    Variant layout =
        host.call(unique, g_variant_get_string(menu.get(), nullptr), test::MENU_IFACE, "GetLayout",
                  g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!layout) return {};
    std::vector<std::string> labels;
    for (const auto& shown : test::children(layout.get())) labels.push_back(shown.label);
    return labels;
}

// Whether a tray host has taken in the XEmbed icon (a GtkPlug of ours).
bool icon_embedded() {
    bool embedded = false;
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l != nullptr; l = l->next)
        embedded = embedded || (GTK_IS_PLUG(l->data) && gtk_plug_get_embedded(GTK_PLUG(l->data)));
    g_list_free(windows);
    return embedded;
}

class TrayHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Lives as long as the process: GTK keeps its display until the end.
        desktop_ = new PrivateDesktop();
        if (!desktop_->ok()) return;
        setenv("DISPLAY", desktop_->display().c_str(), 1);
        gtk_ready_ = gtk_init_check(nullptr, nullptr);
    }

    void SetUp() override {
        ASSERT_TRUE(desktop_->ok()) << "the private desktop did not start";
        ASSERT_TRUE(gtk_ready_) << "no display";
        ASSERT_FALSE(status_notifier_watcher_present()) << "a watcher is already on the bus";
        ASSERT_FALSE(xembed_tray_manager_present()) << "the private desktop has a tray host";
        png_ = test::tray_icon_png();
        ASSERT_FALSE(png_.empty());
    }

    void TearDown() override {
        tray_.reset();
        // The next test starts without a host again.
        if (watcher_ > 0) {
            PrivateDesktop::stop(watcher_);
            spin_until([] { return !status_notifier_watcher_present(); }, 10000);
        }
        if (trayer_ > 0) {
            PrivateDesktop::stop(trayer_);
            spin_until([] { return !xembed_tray_manager_present(); }, 10000);
        }
    }

    TraySpec spec() { return test::recording_tray_spec(png_, chosen_, double_clicks_); }

    static inline PrivateDesktop* desktop_ = nullptr;
    static inline bool gtk_ready_ = false;
    std::vector<std::uint8_t> png_;
    std::unique_ptr<DesktopTray> tray_ = std::make_unique<DesktopTray>();
    std::vector<std::string> chosen_;
    int double_clicks_ = 0;
    pid_t watcher_ = -1;
    pid_t trayer_ = -1;
};

TEST_F(TrayHostTest, WithNoHostTheIconWaitsUnseen) {
    ASSERT_TRUE(tray_->create(spec()).ok());
    EXPECT_FALSE(tray_->host_present());
    EXPECT_EQ(tray_->kind(), TrayKind::xembed);
    spin_for(500);
    EXPECT_FALSE(tray_->host_present());
    EXPECT_FALSE(icon_embedded());
    // The menu still takes its texts.
    EXPECT_TRUE(tray_->set_text("pause", "Tęsti").ok());
}

TEST_F(TrayHostTest, AnXEmbedHostAtStartIsSeenAtOnce) {
    trayer_ = desktop_->start_trayer();
    ASSERT_TRUE(spin_until([] { return xembed_tray_manager_present(); }, 30000))
        << "trayer did not start";
    ASSERT_TRUE(tray_->create(spec()).ok());
    EXPECT_TRUE(tray_->host_present());
    EXPECT_EQ(tray_->kind(), TrayKind::xembed);
    // Taken in, and left alone while trayer lays its icons out.
    EXPECT_TRUE(spin_until(icon_embedded, 30000));
    spin_for(250);
}

TEST_F(TrayHostTest, AnXEmbedHostStartingLaterEmbedsTheIcon) {
    ASSERT_TRUE(tray_->create(spec()).ok());
    ASSERT_FALSE(tray_->host_present());
    trayer_ = desktop_->start_trayer();
    EXPECT_TRUE(spin_until([&] { return tray_->host_present(); }, 30000))
        << "the icon was not embedded";
    EXPECT_EQ(tray_->kind(), TrayKind::xembed);
    EXPECT_TRUE(icon_embedded());
    spin_for(250);
}

TEST_F(TrayHostTest, AWatcherStartingLaterGetsTheItemWithItsCurrentTexts) {
    ASSERT_TRUE(tray_->create(spec()).ok());
    ASSERT_FALSE(tray_->host_present());
    ASSERT_TRUE(tray_->set_text("pause", "Tęsti").ok());
    ASSERT_TRUE(tray_->set_text("status", "Pelkora – pristabdyta").ok());

    watcher_ = desktop_->start({"status-notifier-watcher"});
    ASSERT_TRUE(spin_until([&] { return tray_->host_present(); }, 30000))
        << "the watcher was not noticed";
    EXPECT_EQ(tray_->kind(), TrayKind::status_notifier);
    test::Host host;
    ASSERT_NE(host.bus(), nullptr) << host.error();
    std::vector<std::string> labels;
    EXPECT_TRUE(spin_until([&] { return !(labels = registered_menu_labels(host)).empty(); }, 30000))
        << "the item did not register with the watcher";
    EXPECT_EQ(labels,
              (std::vector<std::string>{"Pelkora – pristabdyta", "", "Atidaryti meniu (Ctrl+Space)",
                                        "Nustatymai", "Tęsti", "", "Išeiti"}));
}

}  // namespace
}  // namespace pelkora
