// The notification-area icon under Wine: added and removed, its menu shown
// and chosen from, its double click, and its return after the taskbar
// restarts.

#include <windows.h>
#include <gtest/gtest.h>

#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/tray_spec.hpp"
#include "helper_path.hpp"
#include "message_pump.hpp"
#include "platform/windows/tray/png_icon.hpp"
#include "platform/windows/tray/tray_dpi.hpp"
#include "platform/windows/tray/win32_tray.hpp"
#include "platform/windows/wide.hpp"

namespace pelkora {
namespace {

using namespace std::chrono_literals;

// An 8 x 8 lime square with transparent corners.
const std::uint8_t kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x08, 0x06, 0x00, 0x00,
    0x00, 0xc4, 0x0f, 0xbe, 0x8b, 0x00, 0x00, 0x00, 0x1b, 0x49, 0x44, 0x41, 0x54, 0x78,
    0xda, 0x63, 0x98, 0x7d, 0xc1, 0x8a, 0x01, 0x88, 0xff, 0xe3, 0xc0, 0x0c, 0xf8, 0x24,
    0xc1, 0x78, 0xc8, 0x28, 0xc0, 0xeb, 0x4d, 0x00, 0x0f, 0x4d, 0xa5, 0x05, 0x3a, 0x5d,
    0x63, 0x21, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Records what the tray's callbacks report. They hold a reference to it, so it has to outlive the
// tray; the tests declare it first, which makes it the last to be destroyed.
struct Chosen {
    std::vector<std::string> ids;
    int double_clicks = 0;
};

TraySpec app_tray(Chosen& chosen, std::span<const std::uint8_t> png = kPng) {
    return test::recording_tray_spec(png, chosen.ids, chosen.double_clicks);
}

// Whether the taskbar knows the icon of `window` (modifying an unknown icon fails).
bool icon_known(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    // The taskbar identifies an icon by window and number together, so this has to be the number
    // the tray registers its icon under.
    data.uID = 1;
    data.uFlags = NIF_TIP;
    // The same text as in app_tray, so asking leaves the tooltip as it was.
    wcscpy(data.szTip, L"Pelkora");
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// Plays the taskbar's part. Sending to a window of the same thread runs its procedure directly, so
// whatever the event causes has happened on return. A double click, 0x0203, for icon 1 travels as
// 0x00010203.
void icon_event(const Win32Tray& tray, UINT event) {
    // Version 4: the event in the low word, the icon id in the high word,
    // the anchor point in wParam.
    SendMessageW(tray.window(), Win32Tray::callback_message, MAKEWPARAM(40, 40),
                 MAKELPARAM(event, 1));
}

TEST(TrayTest, TheIconIsAddedAndRemoved) {
    Chosen chosen;
    HWND window = nullptr;
    {
        Win32Tray tray;
        auto created = tray.create(app_tray(chosen));
        ASSERT_TRUE(created.ok()) << created.error().message;
        EXPECT_TRUE(tray.host_present());
        // Kept beyond the scope so that the taskbar can be asked about the icon once the tray
        // object is gone.
        window = tray.window();
        EXPECT_TRUE(icon_known(window));
        EXPECT_FALSE(tray.create(app_tray(chosen)).ok()) << "one icon per tray object";
    }
    EXPECT_FALSE(icon_known(window)) << "the icon went with the tray object";
}

TEST(TrayTest, OnlyADoubleClickActs) {
    Chosen chosen;
    Win32Tray tray;
    ASSERT_TRUE(tray.create(app_tray(chosen)).ok());
    // WM_CONTEXTMENU is left out because it opens the menu, and the call would then wait for
    // someone to close it; right_click does that from a second thread.
    for (UINT event : {static_cast<UINT>(WM_LBUTTONDOWN), static_cast<UINT>(WM_LBUTTONUP),
                       static_cast<UINT>(NIN_SELECT), static_cast<UINT>(WM_MOUSEMOVE),
                       static_cast<UINT>(NIN_POPUPOPEN), static_cast<UINT>(NIN_POPUPCLOSE)})
        icon_event(tray, event);
    EXPECT_EQ(chosen.double_clicks, 0);
    EXPECT_TRUE(chosen.ids.empty());
    icon_event(tray, WM_LBUTTONDBLCLK);
    EXPECT_EQ(chosen.double_clicks, 1);
    EXPECT_TRUE(chosen.ids.empty());
}

// What the open menu shows: one line per item, "-" for a separator, and
// "(off)" after a disabled item.
std::vector<std::string> menu_lines(HMENU menu) {
    std::vector<std::string> lines;
    // An invalid menu gives -1, so the loop does not run and the list stays empty.
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        // Separators are told apart first, since they have no text to read.
        if ((state & MF_SEPARATOR) != 0) {
            lines.push_back("-");
            continue;
        }
        // Room for 127 characters and the terminator; a longer text would be cut.
        wchar_t text[128] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
        lines.push_back(win::narrow(text) + ((state & MF_GRAYED) != 0 ? " (off)" : ""));
    }
    return lines;
}

// Opens the menu as a right click does, and while it is open reads it and
// sends it `keys`. Returns the lines read, or none when no menu appeared.
std::optional<std::vector<std::string>> right_click(const Win32Tray& tray,
                                                    std::vector<WPARAM> keys) {
    // Written by the helper thread and read only after join(), so it needs no lock.
    std::optional<std::vector<std::string>> lines;
    // The menu runs its own message loop inside icon_event and holds this thread until it closes,
    // so reading and typing must come from another. The keys have to end in one that closes the
    // menu, such as Return or Escape, or icon_event does not return.
    std::thread user([&] {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        HWND popup = nullptr;
        while (std::chrono::steady_clock::now() < deadline) {
            // #32768 is the system's window class for menus. The window can exist shortly before
            // it is shown, hence the visibility check.
            popup = FindWindowW(L"#32768", nullptr);
            if (popup != nullptr && IsWindowVisible(popup)) break;
            // Forgets a window that is not visible yet, so that running out of time counts as no
            // menu.
            popup = nullptr;
            std::this_thread::sleep_for(20ms);
        }
        if (popup == nullptr) return;
        auto menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
        // The keys are sent even when there is no handle to read, so the menu still closes.
        if (menu != nullptr) lines = menu_lines(menu);
        // The menu's own loop reads the keys it finds in the thread's queue.
        for (WPARAM key : keys) PostMessageW(popup, WM_KEYDOWN, key, 0);
    });
    // Returns once the menu has closed.
    icon_event(tray, WM_CONTEXTMENU);
    user.join();
    return lines;
}

TEST(TrayTest, TheMenuShowsTheItemsWithTheirCurrentTextsAndReportsTheChoice) {
    Chosen chosen;
    Win32Tray tray;
    ASSERT_TRUE(tray.create(app_tray(chosen)).ok());
    ASSERT_TRUE(tray.set_text("pause", "Tęsti").ok());
    ASSERT_TRUE(tray.set_text("status", "Pelkora – pristabdyta").ok());
    // An unknown id and a malformed text are both refused. The menu read below still shows
    // "Tęsti", so the refused text did not replace the earlier one.
    EXPECT_FALSE(tray.set_text("nothing", "x").ok());
    EXPECT_FALSE(tray.set_text("pause", "\xC3\x28").ok()) << "not UTF-8";

    // Up from no selection lands on the last item.
    auto lines = right_click(tray, {VK_UP, VK_RETURN});
    ASSERT_TRUE(lines.has_value()) << "no menu appeared";
    EXPECT_EQ(*lines, (std::vector<std::string>{"Pelkora – pristabdyta (off)", "-",
                                                "Atidaryti meniu (Ctrl+Space)", "Nustatymai",
                                                "Tęsti", "-", "Išeiti"}));
    EXPECT_EQ(chosen.ids, std::vector<std::string>{"quit"});

    // Escape closes it with no choice; the next right click opens it again.
    ASSERT_TRUE(right_click(tray, {VK_ESCAPE}).has_value());
    // The first Up lands on "quit", the second skips the separator and lands on "pause". The list
    // then holds just these two, which also shows that Escape reported nothing.
    ASSERT_TRUE(right_click(tray, {VK_UP, VK_UP, VK_RETURN}).has_value());
    EXPECT_EQ(chosen.ids, (std::vector<std::string>{"quit", "pause"}));
    EXPECT_EQ(chosen.double_clicks, 0);
}

TEST(TrayTest, TheIconComesBackWhenTheTaskbarRestarts) {
    Chosen chosen;
    Win32Tray tray;
    ASSERT_TRUE(tray.create(app_tray(chosen)).ok());
    // A restarted taskbar has forgotten every icon, then says so to all.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = tray.window();
    data.uID = 1;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    // Without this check the last ones could pass merely because the icon had never gone.
    ASSERT_FALSE(icon_known(tray.window()));
    // Registering the same name gives the same message number throughout the session, so this is
    // the number the taskbar would broadcast. Sending waits for the handler, so the icon can be
    // looked for at once.
    SendMessageW(tray.window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(icon_known(tray.window()));
    EXPECT_TRUE(tray.host_present());
}

// Wine runs every monitor at 96 DPI: the sizes for other scales come from
// the system's metrics for each, and a scale change is the message Windows
// sends the tray's window when its monitor's scale changes.
TEST(TrayTest, TheIconFollowsTheScaleOfItsMonitor) {
    struct Case {
        unsigned dpi;
        int size;
    };
    for (const Case& c : {Case{96, 16}, Case{120, 20}, Case{144, 24}, Case{192, 32}, Case{288, 48}})
        EXPECT_EQ(small_icon_size(c.dpi), c.size) << c.dpi << " DPI";

    Chosen chosen;
    Win32Tray tray;
    ASSERT_TRUE(tray.create(app_tray(chosen)).ok());
    EXPECT_EQ(window_dpi(tray.window()), 96u);
    EXPECT_EQ(tray.icon_size(), 16);
    RECT suggested{0, 0, 0, 0};
    SendMessageW(tray.window(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(tray.icon_size(), 24);
    EXPECT_TRUE(icon_known(tray.window()));
    // A taskbar that starts again takes the size for the window's scale now.
    SendMessageW(tray.window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_EQ(tray.icon_size(), 16);
    EXPECT_TRUE(icon_known(tray.window()));
}

TEST(TrayTest, BadInputFailsCreationWithAText) {
    const std::uint8_t not_png[] = {'B', 'M', 0, 0, 0, 0, 0, 0};
    const std::uint8_t cut_png[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00};
    // Each case damages a valid spec in a single way, so a failure can only come from that damage.
    struct Case {
        const char* what;
        std::function<void(TraySpec&)> spoil;
    };
    // The image cases capture by reference because the spec keeps only a view; a captured copy
    // would do no better than the arrays, which outlive the loop. The cut image is the first ten
    // bytes of kPng. Entry 2 of the menu is "menu", after the status line and a separator.
    const std::vector<Case> cases = {
        {"no image", [](TraySpec& s) { s.png = {}; }},
        {"not a PNG", [&](TraySpec& s) { s.png = not_png; }},
        {"a cut PNG", [&](TraySpec& s) { s.png = cut_png; }},
        {"a menu id twice",
         [](TraySpec& s) {
             s.menu.push_back({"quit", "Išeiti", true});
         }},
        {"a text not UTF-8", [](TraySpec& s) { s.menu[2].text = "\xFF"; }},
        {"a tooltip not UTF-8", [](TraySpec& s) { s.tooltip = "Pel\xC0kora"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chosen chosen;
        // Built anew for every case, since the previous one was changed and then moved away.
        TraySpec spec = app_tray(chosen);
        c.spoil(spec);
        Win32Tray tray;
        auto created = tray.create(std::move(spec));
        ASSERT_FALSE(created.ok());
        EXPECT_FALSE(created.error().message.empty());
        EXPECT_FALSE(tray.host_present());
    }
}

// The source is 8 x 8 and the icon is asked for at 16, so this covers scaling as well as decoding.
TEST(PngIconTest, TheIconHasTheAskedSizeAndTheImagesAlpha) {
    auto icon = icon_from_png(kPng, 16);
    ASSERT_TRUE(icon.ok()) << icon.error().message;
    ICONINFO info{};
    // GetIconInfo hands out copies of the colour and mask bitmaps, which belong to the caller and
    // are deleted at the end apart from the icon.
    ASSERT_TRUE(GetIconInfo(*icon, &info));
    BITMAP bm{};
    GetObjectW(info.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 16);
    EXPECT_EQ(bm.bmHeight, 16);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    // Corner transparent, middle opaque.
    std::vector<std::uint32_t> pixels(16 * 16);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = 16;
    // A negative height asks for rows from the top down. Pixel (x, y) is then at y * 16 + x: index
    // 0 is the top left corner and 8 * 16 + 8 = 136 lies in the middle.
    bi.bmiHeader.biHeight = -16;
    bi.bmiHeader.biPlanes = 1;
    // Four bytes per pixel, stored blue, green, red, alpha. Read as a little-endian number that is
    // 0xAARRGGBB, so a shift by 24 leaves the alpha and the low 24 bits are the colour.
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    HDC dc = GetDC(nullptr);
    ASSERT_EQ(GetDIBits(dc, info.hbmColor, 0, 16, pixels.data(), &bi, DIB_RGB_COLORS), 16);
    ReleaseDC(nullptr, dc);
    EXPECT_EQ(pixels[0] >> 24, 0u);
    EXPECT_EQ(pixels[8 * 16 + 8] >> 24, 0xFFu);
    EXPECT_EQ(pixels[8 * 16 + 8] & 0xFFFFFFu, 0x9BD03Au) << "lime, as drawn";
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(*icon);
}

TEST(PngIconTest, TheProgramsOwnTrayImageDecodesAtEverySmallIconSize) {
    // 100 % to 200 % display scaling.
    const std::filesystem::path file =
        test::helper_path(PELKORA_SOURCE_DIR "/assets/icon/tray.png");
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(png.empty());
    for (int size : {16, 20, 24, 32}) {
        auto icon = icon_from_png(png, size);
        ASSERT_TRUE(icon.ok()) << size << ": " << icon.error().message;
        DestroyIcon(*icon);
    }
}

}  // namespace
}  // namespace pelkora
