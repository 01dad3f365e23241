// The URL opener hands addresses to the desktop's default handler: here a
// stand-in browser registered for https in the throwaway session's folders.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fakes/files.hpp"
#include "platform/linux/services/gio_url_opener.hpp"

namespace pelkora {
namespace {

namespace fs = std::filesystem;
using test::file_bytes;

// SetUp installs a shell script as the https handler. The script leaves two files behind, its
// environment and the address it was given, and the tests compare those with what they passed to
// the opener.
class UrlOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler is registered in the user's own folders: only in the
        // throwaway session's.
        if (std::getenv("PELKORA_THROWAWAY_KEYRING") == nullptr)
            GTEST_SKIP() << "not in a throwaway session";
        gtk_init_check(nullptr, nullptr);  // with a display, the launch gets its context
        const fs::path data = g_get_user_data_dir();
        const fs::path config = g_get_user_config_dir();
        // The folders are shared by the tests, so a marker left by an earlier one would pass for a
        // fresh launch.
        marker_ = data / "opened-url";
        fs::remove(marker_);
        const fs::path browser = data / "stand-in-browser";
        environment_file_ = data / "browser-environment";
        fs::remove(environment_file_);
        // The order of the script's lines matters. The environment is written first, then the
        // address to a temporary name, and mv renames it last within the same folder. Once the
        // marker exists, both files are therefore complete. printf adds no newline, so the bytes
        // can be compared directly.
        std::ofstream(browser) << "#!/bin/sh\nenv > '" << environment_file_.string() << "'\n"
                               << "printf '%s' \"$1\" > '" << marker_.string() << ".tmp'\n"
                               << "mv '" << marker_.string() << ".tmp' '" << marker_.string()
                               << "'\n";
        // The script needs the execute bit to be launched.
        fs::permissions(browser, fs::perms::owner_all);
        fs::create_directories(data / "applications");
        // %u passes a single address, which the script sees as $1; the MimeType line declares the
        // https scheme.
        std::ofstream(data / "applications" / "stand-in-browser.desktop")
            << "[Desktop Entry]\nType=Application\nName=Stand-in browser\nExec=\""
            << browser.string() << "\" %u\nMimeType=x-scheme-handler/https;\n";
        fs::create_directories(config);
        std::ofstream(config / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/https=stand-in-browser.desktop\n";
    }

    // Polls for up to ten seconds. Running out of time is no failure here; the caller's comparison
    // finds the address absent.
    std::string wait_for_opened() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(marker_) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return file_bytes(marker_);
    }

    fs::path marker_;
    fs::path environment_file_;
    OwnEnvironment environment_;
    // Takes environment_, so it must stay declared after it: members are built in that order.
    GioUrlOpener opener_{environment_};
};

TEST_F(UrlOpenerTest, HandsTheAddressToTheDefaultHandler) {
    // Escapes, a query, a non-ASCII letter and a fragment must all arrive unchanged, neither
    // decoded nor encoded again.
    const std::string url = "https://example.com/kelias?q=a%20b&x=ą#frag";
    ASSERT_TRUE(opener_.open(url).ok());
    EXPECT_EQ(wait_for_opened(), url);
}

// The program sets the toolkit's backend and GL and the web engine's
// switches for itself; the browser gets what the user had: their own value,
// or none.
TEST_F(UrlOpenerTest, TheBrowserGetsTheUsersOwnEnvironment) {
    // For GDK_BACKEND the user has "wayland", this process switches to "x11", and the browser must
    // see "wayland" again. Without `overwrite` a value the user set stays in this process too.
    struct Variable {
        const char* name;
        const char* users;  // nullptr: the user has none
        const char* ours;
        bool overwrite;
    };
    const Variable variables[] = {
        {"GDK_BACKEND", "wayland", "x11", true},
        {"GDK_GL", nullptr, "disable", false},
        {"WEBKIT_DISABLE_DMABUF_RENDERER", nullptr, "1", false},
        {"WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "0", "1", false},  // the user's stays
    };
    std::vector<std::pair<std::string, std::optional<std::string>>> before;
    for (const Variable& v : variables) {
        const char* now = std::getenv(v.name);
        // Copied into a string, because the setenv or unsetenv below may invalidate the pointer
        // from getenv.
        before.emplace_back(v.name, now ? std::optional<std::string>(now) : std::nullopt);
        if (v.users)
            setenv(v.name, v.users, 1);
        else
            unsetenv(v.name);
    }
    // Runs after the user's values are in place, so those are what environment_ finds.
    for (const Variable& v : variables) environment_.set(v.name, v.ours, v.overwrite);
    EXPECT_STREQ(std::getenv("GDK_BACKEND"), "x11");
    EXPECT_STREQ(std::getenv("GDK_GL"), "disable");
    EXPECT_STREQ(std::getenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR"), "0");

    ASSERT_TRUE(opener_.open("https://example.com/").ok());
    EXPECT_EQ(wait_for_opened(), "https://example.com/");
    // The newline in front lets the first line match like the others; searching for "\nGDK_GL="
    // also keeps a longer name ending in GDK_GL from matching.
    const std::string seen = "\n" + file_bytes(environment_file_);
    for (const Variable& v : variables) {
        SCOPED_TRACE(v.name);
        const std::string line = "\n" + std::string(v.name) + "=";
        if (v.users)
            EXPECT_NE(seen.find(line + v.users + "\n"), std::string::npos) << seen;
        else
            EXPECT_EQ(seen.find(line), std::string::npos) << seen;
    }
    // The environment belongs to the whole process, so later tests would otherwise inherit these
    // values.
    for (const auto& [name, value] : before) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

TEST_F(UrlOpenerTest, AddressesNothingCanOpenAreErrors) {
    for (const std::string& url : {std::string(), std::string("no-handler-for-this-scheme:x"),
                                   std::string("https://a\0b", 11)}) {
        SCOPED_TRACE(url);
        auto r = opener_.open(url);
        ASSERT_FALSE(r.ok());
        EXPECT_FALSE(r.error().message.empty());
    }
    // A handler runs as a separate process, so a wrongly started one gets time to leave its
    // marker.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(marker_)) << "the https handler must not have run";
}

}  // namespace
}  // namespace pelkora
