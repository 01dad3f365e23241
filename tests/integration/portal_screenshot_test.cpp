// The desktop portal's Screenshot as the marking on Wayland, against a
// stand-in portal on a private D-Bus bus. The stand-in answers as
// xdg-desktop-portal's own interface description
// (data/org.freedesktop.portal.Screenshot.xml and Request.xml) says: the
// call returns the Request's object path built from the caller's name and
// its handle_token, then the Response signal carries 0 and a file:// "uri",
// 1 when the user gave up, 2 for anything else.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "platform/linux/wayland/portal_screenshot.hpp"

namespace pelkora {
namespace {

namespace fs = std::filesystem;

// Parsed at run time by g_dbus_node_info_new_for_xml. It declares what on_call and on_property
// have to serve, and run() registers its first interface, so another one placed ahead of it would
// be registered instead.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.Screenshot">
    <method name="Screenshot">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

// The portal process: its own connection and main loop on a thread.
class StandInPortal {
public:
    // `code` and `uri` are what each Response carries.
    StandInPortal(const std::string& address, unsigned code, std::string uri)
        : code_(code), uri_(std::move(uri)) {
        // Started in the body and not in the initialiser list: thread_ is declared before loop_,
        // mutex_ and ready_, and run() uses all of them.
        thread_ = std::thread([this, address] { run(address); });
        std::unique_lock lock(mutex_);
        // Returns after the object is registered and the bus has answered the request for the
        // name, so a test may look for the portal straight away.
        ready_cv_.wait(lock, [&] { return ready_; });
    }
    ~StandInPortal() {
        // loop_ can be read without the lock: run() sets it before ready_, and the constructor has
        // seen ready_ under the mutex. The join keeps the members alive until run() has finished
        // with them.
        g_main_loop_quit(loop_);
        thread_.join();
    }
    bool asked_interactively() const { return interactive_.load(); }
    int calls() const { return calls_.load(); }

private:
    void run(const std::string& address) {
        GMainContext* context = g_main_context_new();
        // GDBus delivers the calls of a registered object in the context that was the thread's
        // default at registration, so this push has to come before it. The calls then run on this
        // thread while the test's thread waits inside pick().
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        // A connection of its own, not the shared session one, gives the portal its own unique bus
        // name, as a separate process would have.
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        static const GDBusInterfaceVTable vtable = {on_call, on_property, nullptr, {}};
        // The object is registered before the name is requested, so a caller that finds the name
        // also finds the object behind it.
        g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop",
                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
        GVariant* owned = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        // The reply is null when the call fails, and g_variant_unref must not be given null.
        if (owned) g_variant_unref(owned);
        {
            std::lock_guard lock(mutex_);
            ready_ = true;
        }
        ready_cv_.notify_all();
        g_main_loop_run(loop_);
        // Signals are queued and written by GDBus in the background, so a Response still waiting
        // is sent before the connection is let go.
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        g_dbus_node_info_unref(node);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    // Answers 2 whatever property is asked for, which is enough because the interface declares
    // just the version.
    static GVariant* on_property(GDBusConnection*, const char*, const char*, const char*,
                                 const char*, GError**, gpointer) {
        return g_variant_new_uint32(2);
    }

    // Answers in the portal's order: first the request path as the method's return, then the
    // Response signal on that path. The caller can work the path out beforehand: sender ":1.5"
    // with token "abc" gives ".../request/1_5/abc".
    static void on_call(GDBusConnection* bus, const char* sender, const char*, const char*,
                        const char*, GVariant* params, GDBusMethodInvocation* invocation,
                        gpointer data) {
        auto* self = static_cast<StandInPortal*>(data);
        ++self->calls_;
        GVariant* options = g_variant_get_child_value(params, 1);
        gboolean interactive = FALSE;
        g_variant_lookup(options, "interactive", "b", &interactive);
        self->interactive_ = interactive == TRUE;
        const gchar* token = "t";
        // "&s" lends a pointer into options instead of copying, so the token has to be copied into
        // path before options is released below. Without a handle_token the "t" stays.
        g_variant_lookup(options, "handle_token", "&s", &token);
        std::string name = sender + 1;  // without the leading ':'
        for (char& c : name)
            if (c == '.') c = '_';
        const std::string path =
            "/org/freedesktop/portal/desktop/request/" + name + "/" + std::string(token);
        g_variant_unref(options);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path.c_str()));
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        // A uri is sent with code 0 alone; for the other codes the dictionary stays empty. Passing
        // the builder to g_variant_new below ends it, so it needs no clearing.
        if (self->code_ == 0)
            g_variant_builder_add(&results, "{sv}", "uri",
                                  g_variant_new_string(self->uri_.c_str()));
        g_dbus_connection_emit_signal(bus, sender, path.c_str(), "org.freedesktop.portal.Request",
                                      "Response", g_variant_new("(ua{sv})", self->code_, &results),
                                      nullptr);
    }

    // code_ and uri_ are set before the thread starts and not changed later, so they need no lock.
    // The atomics below are written on the portal's thread and read from the test's.
    unsigned code_;
    std::string uri_;
    std::thread thread_;
    GMainLoop* loop_ = nullptr;
    std::mutex mutex_;
    std::condition_variable ready_cv_;
    bool ready_ = false;
    std::atomic<bool> interactive_{false};
    std::atomic<int> calls_{0};
};

// One private bus serves the whole suite, while each test that needs a portal starts its own on
// it. g_test_dbus_up also points the session bus address of this process at that bus, which is how
// the code under test gets there without being told.
class PortalScreenshotTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
    }
    static void TearDownTestSuite() {
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }
    static std::string address() { return g_test_dbus_get_bus_address(bus_); }

    // A 3x2 PNG the portal "took", with alpha.
    fs::path write_png() {
        // The process id in the name keeps test processes running at the same time from
        // overwriting or removing each other's file.
        const fs::path path = fs::temp_directory_path() /
                              ("pelkora-portal-shot-" + std::to_string(getpid()) + ".png");
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 3, 2);
        guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // Rows are reached through the stride because GdkPixbuf may pad them beyond the 3
                // * 4 = 12 bytes the pixels take.
                guchar* p = pixels + y * stride + x * 4;
                p[0] = static_cast<guchar>(10 + x);
                p[1] = static_cast<guchar>(20 + y);
                p[2] = static_cast<guchar>(30 + x + y);
                p[3] = 255;
            }
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a path cannot do.
        EXPECT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr));
        g_object_unref(pixbuf);
        return path;
    }

    static GTestDBus* bus_;
};

GTestDBus* PortalScreenshotTest::bus_ = nullptr;

TEST_F(PortalScreenshotTest, TheDesktopsPictureIsReadAskedInteractivelyAndItsFileRemoved) {
    const fs::path png = write_png();
    gchar* uri = g_filename_to_uri(png.c_str(), nullptr, nullptr);
    StandInPortal portal(address(), 0, uri);
    // Can be freed here because the portal took the address as a std::string of its own.
    g_free(uri);
    EXPECT_TRUE(portal_offers_screenshot());
    PortalRegionPicker picker;
    const auto outcome = picker.pick({});
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    const auto* picked = std::get_if<RegionPicked>(&*outcome);
    ASSERT_NE(picked, nullptr);
    EXPECT_TRUE(portal.asked_interactively());
    EXPECT_FALSE(picked->hotkey);
    // The sizes are asserted because the pixel read below starts at byte (1 * 3 + 2) * 4 = 20 of
    // the 24 that a 3 x 2 picture holds.
    ASSERT_EQ(picked->picture.width, 3);
    ASSERT_EQ(picked->picture.height, 2);
    // The pixel at (2, 1), straight RGBA.
    const std::uint8_t* p = &picked->picture.rgba[(1 * 3 + 2) * 4];
    // From write_png at x 2, y 1: 10 + 2, 20 + 1, 30 + 2 + 1, and full alpha.
    EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{12, 21, 33, 255}));
    EXPECT_FALSE(fs::exists(png));
}

TEST_F(PortalScreenshotTest, TheUserGivingUpIsNoFailureAnythingElseIs) {
    {
        // Each case has a block of its own, so one portal has stopped before the next asks for the
        // same bus name.
        StandInPortal portal(address(), 1, "");
        const auto outcome = PortalRegionPicker().pick({});
        ASSERT_TRUE(outcome.ok()) << outcome.error().message;
        // Giving up is a successful outcome holding RegionCancelled, so callers can tell it from
        // an error and need not report it.
        EXPECT_TRUE(std::holds_alternative<RegionCancelled>(*outcome));
    }
    {
        StandInPortal portal(address(), 2, "");
        const auto outcome = PortalRegionPicker().pick({});
        ASSERT_FALSE(outcome.ok());
        EXPECT_NE(outcome.error().message.find("darbalaukis ekrano vaizdo nedavė"),
                  std::string::npos);
    }
    {
        // A picture the file does not hold (the portal said 0 of a missing file).
        StandInPortal portal(address(), 0, "file:///nonexistent/pelkora-shot.png");
        const auto outcome = PortalRegionPicker().pick({});
        ASSERT_FALSE(outcome.ok());
        EXPECT_NE(outcome.error().message.find("nepavyko perskaityti"), std::string::npos);
    }
}

TEST_F(PortalScreenshotTest, WithoutTheScreenshotPortalThePickSaysWhy) {
    EXPECT_FALSE(portal_offers_screenshot());
    const auto outcome = PortalRegionPicker().pick({});
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().message, "šis darbalaukis neleidžia programoms paimti ekrano vaizdo");
}

}  // namespace
}  // namespace pelkora
