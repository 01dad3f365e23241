// The XDG autostart entry: its content, the quoting of awkward program paths
// (checked by letting GIO launch the entry) and its removal.

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "fakes/files.hpp"
#include "platform/linux/services/xdg_autostart.hpp"

namespace pelkora {
namespace {

namespace fs = std::filesystem;
using test::file_bytes;

class AutostartTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/pelkora-autostart.XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        root_ = templ;
    }
    void TearDown() override { fs::remove_all(root_); }

    // An executable that writes the path it was started as into `marker_`.
    fs::path make_program(const std::string& folder, const std::string& name) {
        fs::create_directories(root_ / folder);
        const fs::path program = root_ / folder / name;
        std::ofstream(program) << "#!/bin/sh\nprintf '%s' \"$0\" > '" << marker_().string()
                               << "'\n";
        fs::permissions(program, fs::perms::owner_all);
        return program;
    }
    fs::path marker_() const { return root_ / "started-as"; }
    fs::path autostart_dir() const { return root_ / "config" / "autostart"; }

    fs::path root_;
};

TEST_F(AutostartTest, EnableWritesTheEntryAndDisableRemovesIt) {
    const fs::path program = make_program("bin", "pelkora");
    XdgAutostart autostart(program, autostart_dir());
    const fs::path entry = autostart_dir() / "lt.pelkora.Pelkora.desktop";
    EXPECT_EQ(autostart.entry_path(), entry);

    ASSERT_TRUE(autostart.set_enabled(true).ok());
    EXPECT_EQ(file_bytes(entry),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Pelkora\n"
              "Icon=lt.pelkora.Pelkora\n"
              "TryExec=" +
                  program.string() +
                  "\n"
                  "Exec=\"" +
                  program.string() +
                  "\"\n"
                  "Terminal=false\n"
                  "X-GNOME-Autostart-enabled=true\n");
    struct stat st {};
    ASSERT_EQ(stat(autostart_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "a folder made for the user stays the user's";
    // Enabling again rewrites the same entry, leaving no temporary file.
    ASSERT_TRUE(autostart.set_enabled(true).ok());
    EXPECT_EQ(std::distance(fs::directory_iterator(autostart_dir()), fs::directory_iterator()), 1);

    ASSERT_TRUE(autostart.set_enabled(false).ok());
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_TRUE(autostart.set_enabled(false).ok()) << "an absent entry is already disabled";
}

// A build-folder run writes the entry first; the installed program, started
// next, replaces it with its own. Until then, an entry whose program is gone
// is skipped by the desktop rather than failing at every sign-in.
TEST_F(AutostartTest, TheNextProgramToStartReplacesAnEntryWhoseProgramIsGone) {
    const fs::path built = make_program("build/release", "pelkora");
    const fs::path installed = make_program("usr/bin", "pelkora");
    ASSERT_TRUE(XdgAutostart(built, autostart_dir()).set_enabled(true).ok());
    const fs::path entry = autostart_dir() / "lt.pelkora.Pelkora.desktop";

    fs::remove_all(root_ / "build");
    GDesktopAppInfo* gone = g_desktop_app_info_new_from_filename(entry.c_str());
    EXPECT_EQ(gone, nullptr) << "the desktop would still try to start " << built;
    if (gone != nullptr) g_object_unref(gone);

    ASSERT_TRUE(XdgAutostart(installed, autostart_dir()).set_enabled(true).ok());
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    ASSERT_NE(info, nullptr);
    g_object_unref(info);
    EXPECT_NE(file_bytes(entry).find("\nExec=\"" + installed.string() + "\"\n"), std::string::npos)
        << file_bytes(entry);
}

TEST_F(AutostartTest, DisablingWithoutTheFolderSucceeds) {
    XdgAutostart autostart("/usr/bin/true", root_ / "nowhere" / "autostart");
    EXPECT_TRUE(autostart.set_enabled(false).ok());
    EXPECT_TRUE(autostart.set_enabled(false).ok());
    EXPECT_FALSE(fs::exists(root_ / "nowhere"));
}

// The desktop reads the entry back through its own parser: GIO must start the
// very program whatever characters its path holds.
TEST_F(AutostartTest, AwkwardPathsSurviveTheDesktopsParser) {
    const struct {
        const char* folder;
        const char* name;
    } cases[] = {
        {"My Programs", "pelkora"},
        {"quote\"d", "it's"},
        {"dollar $HOME `x` back\\slash", "sure"},
        {"ąčę ūž", "a;b&c|d<e>f*g?h#i(j)k~l"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + "/" + c.name);
        fs::remove(marker_());
        const fs::path program = make_program(c.folder, c.name);
        XdgAutostart autostart(program, autostart_dir());
        ASSERT_TRUE(autostart.set_enabled(true).ok());

        GDesktopAppInfo* info =
            g_desktop_app_info_new_from_filename(autostart.entry_path().c_str());
        ASSERT_NE(info, nullptr) << "GIO rejects the entry:\n"
                                 << file_bytes(autostart.entry_path());
        EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(info)), "Pelkora");
        GError* error = nullptr;
        const bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
        if (error != nullptr) ADD_FAILURE() << error->message;
        g_clear_error(&error);
        g_object_unref(info);
        ASSERT_TRUE(launched);

        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(marker_()) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The marker may exist before the child has written it.
        std::string started_as;
        while ((started_as = file_bytes(marker_())) != program.string() &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(started_as, program.string());
    }
}

// A percent sign opens a field code and is doubled. GIO checks that the
// program exists before it undoes the doubling, so it cannot launch such an
// entry whatever is written; the value is still the one the format asks for.
TEST_F(AutostartTest, PercentSignsAreDoubled) {
    const fs::path program = make_program("100% sure", "pelkora");
    XdgAutostart autostart(program, autostart_dir());
    ASSERT_TRUE(autostart.set_enabled(true).ok());
    EXPECT_NE(file_bytes(autostart.entry_path())
                  .find("\nExec=\"" + root_.string() + "/100%% sure/pelkora\"\n"),
              std::string::npos)
        << file_bytes(autostart.entry_path());
}

TEST_F(AutostartTest, PathsItCannotWriteAreRefusedAndWriteNothing) {
    const struct {
        const char* name;
        fs::path program;
    } cases[] = {
        {"relative", "bin/pelkora"},
        {"empty", ""},
        {"newline", "/opt/pel\nkora"},
        {"not UTF-8",
         "/opt/pel\xff"
         "kora"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        XdgAutostart autostart(c.program, autostart_dir());
        auto r = autostart.set_enabled(true);
        ASSERT_FALSE(r.ok());
        EXPECT_FALSE(r.error().message.empty());
        EXPECT_FALSE(fs::exists(autostart.entry_path()));
    }
}

TEST_F(AutostartTest, AnEntryThatCannotBeRemovedIsAnError) {
    // A folder where the entry should be: unlink fails with something other
    // than "absent".
    fs::create_directories(autostart_dir() / "lt.pelkora.Pelkora.desktop");
    XdgAutostart autostart("/usr/bin/true", autostart_dir());
    EXPECT_FALSE(autostart.set_enabled(false).ok());
    EXPECT_FALSE(autostart.set_enabled(true).ok());
}

TEST(AutostartDefaults, StartsTheRunningProgramFromTheUsersConfigFolder) {
    auto self = running_program();
    ASSERT_TRUE(self.ok());
    EXPECT_EQ(self->filename(), "autostart_test");
    // Only inside the throwaway session: this is the user's real folder.
    if (std::getenv("PELKORA_THROWAWAY_KEYRING") == nullptr)
        GTEST_SKIP() << "not in a throwaway session";
    XdgAutostart autostart;
    EXPECT_EQ(autostart.entry_path(),
              fs::path(g_get_user_config_dir()) / "autostart" / "lt.pelkora.Pelkora.desktop");
    ASSERT_TRUE(autostart.set_enabled(true).ok());
    EXPECT_NE(file_bytes(autostart.entry_path()).find("Exec=\"" + self->string() + "\"\n"),
              std::string::npos);
    ASSERT_TRUE(autostart.set_enabled(false).ok());
    EXPECT_FALSE(fs::exists(autostart.entry_path()));
}

}  // namespace
}  // namespace pelkora
