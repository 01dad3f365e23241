// The keyboard, the focus and the capture against another real program
// under Wine: modifier state after SendInput, the wait for their release, a
// copy out of the test editor's selection, a paste back into it, and the
// focus handed between it and a window of ours.

#include <windows.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "app/tray_menu.hpp"
#include "capture/capture.hpp"
#include "capture/paste.hpp"
#include "editor_process.hpp"
#include "fakes/fake_platform.hpp"
#include "helper_path.hpp"
#include "message_pump.hpp"
#include "platform/windows/clipboard/win32_clipboard.hpp"
#include "platform/windows/input/foreground.hpp"
#include "platform/windows/input/win32_focus.hpp"
#include "platform/windows/input/win32_keyboard.hpp"
#include "platform/windows/tray/win32_tray.hpp"
#include "platform/windows/wide.hpp"
#include "settings/settings.hpp"
#include "util/monotonic_clock.hpp"

namespace pelkora {
namespace {

using namespace std::chrono_literals;
using test::EditorProcess;
using test::pump_until;

void send_key(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    ASSERT_EQ(SendInput(1, &input, sizeof input), 1u);
}

WindowHandle handle_of(HWND window) {
    return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(window));
}

// Hands the focus over with `hand_over` until `window` is restored and in
// front, and stays there. Under Wine the window manager carries out a map or
// a minimize a moment after Wine reports it done, and a request that falls
// in between is undone, sometimes only after it seemed to hold: a test
// that went on at once found the other window in front again (under load,
// more often than not). The request is then made again. On Windows the
// first holds.
template <class HandOver>
bool brought_to_front(HWND window, HandOver hand_over) {
    const auto in_front = [&] { return GetForegroundWindow() == window && !IsIconic(window); };
    for (int attempt = 0; attempt < 10; ++attempt) {
        hand_over();
        if (!pump_until(in_front, 2s)) continue;
        if (!pump_until([&] { return !in_front(); }, 500ms)) return true;
    }
    return false;
}

// A plain top-level window of this process.
class OurWindow {
public:
    OurWindow() {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = DefWindowProcW;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"PelkoraTestWindow";
        RegisterClassExW(&window_class);
        window_ = CreateWindowExW(0, L"PelkoraTestWindow", L"ours", WS_OVERLAPPEDWINDOW, 500, 300,
                                  300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ShowWindow(window_, SW_SHOWNOACTIVATE);
    }
    ~OurWindow() { DestroyWindow(window_); }
    HWND get() const { return window_; }

private:
    HWND window_;
};

class Win32InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto created = Win32Clipboard::create();
        ASSERT_TRUE(created.ok()) << created.error().message;
        clipboard = std::move(*created);
    }

    // An editor in front, with its text selected.
    std::unique_ptr<EditorProcess> editor_in_front(const std::wstring& text) {
        auto editor = std::make_unique<EditorProcess>(text);
        EXPECT_TRUE(editor->started()) << "the test editor did not start";
        if (!editor->started()) return nullptr;
        EXPECT_TRUE(pump_until([&] { return GetForegroundWindow() == editor->window(); }));
        EXPECT_TRUE(
            brought_to_front(editor->window(), [&] { force_foreground(editor->window()); }));
        return editor;
    }

    CaptureIo io() { return {keyboard, *clipboard, clock, lock}; }

    Win32Keyboard keyboard;
    std::unique_ptr<Win32Clipboard> clipboard;
    SystemMonotonicClock clock;
    std::mutex lock;
    Win32Focus focus;
};

TEST_F(Win32InputTest, TheModifiersStateFollowsSendInput) {
    for (const WORD vk : {VK_CONTROL, VK_SHIFT, VK_MENU, VK_LWIN, VK_RWIN}) {
        SCOPED_TRACE(vk);
        ASSERT_FALSE(keyboard.modifiers_down());
        const auto up = keyboard.releases();
        send_key(vk, false);
        EXPECT_TRUE(pump_until([&] { return keyboard.modifiers_down(); }));
        EXPECT_NE(keyboard.releases(), up);
        send_key(vk, true);
        EXPECT_TRUE(pump_until([&] { return !keyboard.modifiers_down(); }));
        EXPECT_EQ(keyboard.releases(), up);
    }
    // Not a modifier.
    send_key('A', false);
    EXPECT_FALSE(keyboard.modifiers_down());
    send_key('A', true);
}

// The keys a window of ours receives, with the scan code each carries.
struct HeardKey {
    WPARAM vk;
    unsigned scan;
    bool up;
};
std::vector<HeardKey> heard_keys;

LRESULT CALLBACK hearing_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_KEYDOWN || message == WM_KEYUP)
        heard_keys.push_back({w, static_cast<unsigned>((l >> 16) & 0xFF), message == WM_KEYUP});
    return DefWindowProcW(window, message, w, l);
}

// Programs that read the physical key (a web page's KeyboardEvent.code)
// need the scan code: without one the keystroke is no Ctrl+C to them.
TEST_F(Win32InputTest, TheCopyAndPasteKeysCarryTheirScanCodes) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = hearing_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"PelkoraHearingWindow";
    RegisterClassExW(&window_class);
    HWND window =
        CreateWindowExW(0, L"PelkoraHearingWindow", L"keys", WS_OVERLAPPEDWINDOW, 200, 200, 300,
                        200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ShowWindow(window, SW_SHOW);
    ASSERT_TRUE(brought_to_front(window, [&] { force_foreground(window); }));
    SetFocus(window);

    for (const auto& [send, letter] : {std::pair{&Win32Keyboard::send_copy, WPARAM{'C'}},
                                       std::pair{&Win32Keyboard::send_paste, WPARAM{'V'}}}) {
        SCOPED_TRACE(static_cast<char>(letter));
        heard_keys.clear();
        ASSERT_TRUE((keyboard.*send)().ok());
        ASSERT_TRUE(pump_until([] { return heard_keys.size() >= 4; }));
        for (const auto& key : heard_keys) {
            if (key.vk != VK_CONTROL && key.vk != letter) continue;
            EXPECT_NE(key.scan, 0u) << key.vk << (key.up ? " up" : " down");
            EXPECT_EQ(key.scan, MapVirtualKeyW(static_cast<UINT>(key.vk), MAPVK_VK_TO_VSC))
                << key.vk;
        }
    }
    DestroyWindow(window);
}

TEST_F(Win32InputTest, TheWaitForTheKeysEndsWithTheirRelease) {
    send_key(VK_CONTROL, false);
    send_key(VK_SHIFT, false);
    ASSERT_TRUE(pump_until([&] { return keyboard.modifiers_down(); }));
    std::thread user([] {
        std::this_thread::sleep_for(100ms);
        send_key(VK_SHIFT, true);
        std::this_thread::sleep_for(50ms);
        send_key(VK_CONTROL, true);
    });
    EXPECT_TRUE(wait_keys_released(keyboard, clock));
    user.join();

    // Held past the wait's 800 ms.
    send_key(VK_MENU, false);
    ASSERT_TRUE(pump_until([&] { return keyboard.modifiers_down(); }));
    EXPECT_FALSE(wait_keys_released(keyboard, clock));
    send_key(VK_MENU, true);
    EXPECT_TRUE(pump_until([&] { return !keyboard.modifiers_down(); }));
}

TEST_F(Win32InputTest, CapturesTheSelectionOfAnotherProgram) {
    const auto editor = editor_in_front(L"Ačiū, pasauli 😀 – ąčęėįšųūž");
    ASSERT_TRUE(editor);
    ASSERT_TRUE(clipboard->write_text("ankstesnis turinys").ok());

    const CaptureResult result = capture_selection(io());
    EXPECT_EQ(result, CaptureResult(capture::Text{"Ačiū, pasauli 😀 – ąčęėįšųūž"}));
    EXPECT_EQ(clipboard->read_text().value(), "ankstesnis turinys");
}

TEST_F(Win32InputTest, NothingSelectedLeavesTheUsersImage) {
    const auto editor = editor_in_front(L"niekas nepažymėta");
    ASSERT_TRUE(editor);
    SendMessageW(editor->edit(), EM_SETSEL, 0, 0);
    const std::string png = "\x89PNG\r\n\x1a\n this image is only bytes to us, kept as they are";
    ASSERT_TRUE(clipboard->write_image_png(png).ok());

    EXPECT_EQ(capture_selection(io()), CaptureResult(capture::NothingSelected{}));
    EXPECT_EQ(clipboard->read_image_png().value(), png);
    EXPECT_EQ(editor->text(), L"niekas nepažymėta");
}

TEST_F(Win32InputTest, PastesOverTheSelectionAfterHandingTheFocusBack) {
    const auto editor = editor_in_front(L"senas tekstas");
    ASSERT_TRUE(editor);
    const OurWindow ours;
    ASSERT_TRUE(brought_to_front(ours.get(), [&] { force_foreground(ours.get()); }));
    ASSERT_TRUE(clipboard->write_text("vartotojo").ok());

    ASSERT_TRUE(brought_to_front(
        editor->window(), [&] { restore_focus(keyboard, focus, handle_of(editor->window())); }));
    // Under Wine every process runs elevated, ours too: not refused.
    EXPECT_FALSE(focus.paste_target_refused());
    EXPECT_EQ(paste_text(io(), focus, "naujas ąžuolas 😀"), PasteOutcome::pasted);
    EXPECT_TRUE(pump_until([&] { return editor->text() == L"naujas ąžuolas 😀"; }))
        << "the editor holds: " << win::narrow(editor->text());
    EXPECT_EQ(clipboard->read_text().value(), "vartotojo");
}

// Every Alt key-up we send reaches the program the focus goes back to: it
// goes once.
TEST_F(Win32InputTest, HandingTheFocusBackReleasesAltOnce) {
    const auto editor = editor_in_front(L"alt");
    ASSERT_TRUE(editor);
    const OurWindow ours;
    ASSERT_TRUE(brought_to_front(ours.get(), [&] { force_foreground(ours.get()); }));

    // A low-level hook hears every key event of the session, on a thread of
    // its own that handles messages. F24's key-up, which no program acts on,
    // marks a point in the stream of keys: the hook hears events in order, so
    // once it hears the mark it has heard every key sent before it.
    static std::atomic<int> alt_ups{0};
    static std::atomic<int> marks{0};
    alt_ups = 0;
    marks = 0;
    std::promise<DWORD> started;
    std::thread hook([&started] {
        HHOOK h = SetWindowsHookExW(
            WH_KEYBOARD_LL,
            [](int code, WPARAM w, LPARAM l) -> LRESULT {
                const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(l);
                if (code == HC_ACTION && (w == WM_KEYUP || w == WM_SYSKEYUP) &&
                    (key->vkCode == VK_MENU || key->vkCode == VK_LMENU || key->vkCode == VK_RMENU))
                    ++alt_ups;
                if (code == HC_ACTION && w == WM_KEYUP && key->vkCode == VK_F24) ++marks;
                return CallNextHookEx(nullptr, code, w, l);
            },
            GetModuleHandleW(nullptr), 0);
        started.set_value(GetCurrentThreadId());
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
        if (h) UnhookWindowsHookEx(h);
    });
    const DWORD hook_thread = started.get_future().get();

    // A mark sent until the hook hears it: the first also waits for the hook
    // to take effect, which under Wine comes a moment after it is set.
    const auto settled = [] {
        const int seen = marks.load();
        for (int attempt = 0; attempt < 20 && marks.load() == seen; ++attempt) {
            keybd_event(VK_F24, 0, KEYEVENTF_KEYUP, 0);
            pump_until([&] { return marks.load() != seen; }, 500ms);
        }
        return marks.load() != seen;
    };
    // Failures are only noted until the hook's thread has ended.
    const bool hears = settled();
    EXPECT_TRUE(hears) << "the hook hears no keys";
    const bool handed = hears && brought_to_front(editor->window(), [&] {
                            restore_focus(keyboard, focus, handle_of(editor->window()));
                        });
    EXPECT_TRUE(handed);
    EXPECT_TRUE(handed && settled());
    const int per_hand_over = alt_ups.load();
    alt_ups = 0;
    if (handed) {
        restore_focus(keyboard, focus, handle_of(editor->window()));
        EXPECT_TRUE(settled());
    }
    PostThreadMessageW(hook_thread, WM_QUIT, 0, 0);
    hook.join();
    if (!handed) return;
    EXPECT_EQ(alt_ups.load(), 1);
    EXPECT_GE(per_hand_over, 1);
}

TEST_F(Win32InputTest, TheFocusGoesBetweenTheirWindowAndOurs) {
    const auto editor = editor_in_front(L"kitos programos langas");
    ASSERT_TRUE(editor);
    EXPECT_EQ(focus.foreground(), (ForegroundWindow{handle_of(editor->window()), false}));

    const OurWindow ours;
    EXPECT_TRUE(brought_to_front(ours.get(), [&] { force_foreground(ours.get()); }));
    EXPECT_EQ(focus.foreground(), (ForegroundWindow{handle_of(ours.get()), true}));

    EXPECT_TRUE(
        brought_to_front(editor->window(), [&] { focus.activate(handle_of(editor->window())); }));

    // A minimized window of ours comes back restored and in front.
    ShowWindow(ours.get(), SW_MINIMIZE);
    ASSERT_TRUE(pump_until([&] { return IsIconic(ours.get()) != FALSE; }));
    EXPECT_TRUE(brought_to_front(ours.get(), [&] { force_foreground(ours.get()); }));
    // Nothing to activate.
    focus.activate(0);
    EXPECT_EQ(GetForegroundWindow(), ours.get());
}

// The tray's "Atidaryti meniu", chosen from the real tray's menu: showing the
// menu makes our tray window the foreground, so the focus must go back to
// the user's window before the copy keystroke, or the copy would be ours.
// Wine gives the foreground to no hidden window, the tray's included, so a
// window of ours is in front instead, as after a click into one of our popups.
TEST_F(Win32InputTest, TheTraysMenuEntryCopiesFromTheUsersWindow) {
    const auto editor = editor_in_front(L"iš dėklo pažymėta");
    ASSERT_TRUE(editor);
    ASSERT_TRUE(clipboard->write_text("vartotojo").ok());

    test::FakeLoop loop;
    test::FakeShell shell;
    test::FakeHotkeys hotkeys;
    test::FakeAutostart autostart;
    test::FakeUrls urls;
    test::FakeCredentials credentials;
    test::FakeTextScale text_scale;
    Win32Tray tray;
    TaskPool tasks(1);
    TaskPool blocking(1);
    std::optional<WorkerThreads> workers(std::in_place);
    test::FakeRegionPicker region;
    App app{Platform{loop, shell, tray, hotkeys, autostart, urls, credentials, keyboard, *clipboard,
                     focus, clock, tasks, blocking, *workers, region, text_scale}};
    app.state = std::make_unique<AppState>(
        std::filesystem::temp_directory_path() / "pelkora-tray-unused.json", default_settings(),
        nullptr);
    // The user's window, as the last press recorded it.
    app.state->foreign_window.set(handle_of(editor->window()));
    std::ifstream in(
        std::filesystem::path(test::helper_path(PELKORA_SOURCE_DIR "/assets/icon/tray.png")),
        std::ios::binary);
    const std::vector<std::uint8_t> png((std::istreambuf_iterator<char>(in)), {});
    ASSERT_TRUE(build_tray(app, png).ok());
    const OurWindow ours;
    ASSERT_TRUE(brought_to_front(ours.get(), [&] { force_foreground(ours.get()); }));

    // A right click on the icon, then Up four times from no selection to
    // "Atidaryti meniu" and Enter, while the menu is open.
    HWND foreground_with_menu = nullptr;
    std::thread user([&] {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        HWND popup = nullptr;
        while (popup == nullptr && std::chrono::steady_clock::now() < deadline) {
            popup = FindWindowW(L"#32768", nullptr);
            if (popup != nullptr && !IsWindowVisible(popup)) popup = nullptr;
            std::this_thread::sleep_for(20ms);
        }
        if (popup == nullptr) return;
        // Under load Wine may name no foreground for a moment as the menu opens.
        for (int look = 0; look < 100 && foreground_with_menu == nullptr; ++look) {
            foreground_with_menu = GetForegroundWindow();
            if (foreground_with_menu == nullptr) std::this_thread::sleep_for(20ms);
        }
        for (WPARAM key : {VK_UP, VK_UP, VK_UP, VK_UP, VK_RETURN})
            PostMessageW(popup, WM_KEYDOWN, key, 0);
    });
    SendMessageW(tray.window(), Win32Tray::callback_message, MAKEWPARAM(40, 40),
                 MAKELPARAM(WM_CONTEXTMENU, 1));
    user.join();
    DWORD process = 0;
    GetWindowThreadProcessId(foreground_with_menu, &process);
    ASSERT_EQ(process, GetCurrentProcessId()) << "a window of ours was not in front with the menu";

    // The capture's worker hands the focus over through our windows' thread:
    // it is served while we wait.
    ASSERT_TRUE(pump_until([&] { return loop.pending() > 0; })) << "the capture did not end";
    workers.reset();
    EXPECT_EQ(app.state->take_menu_selection(), std::optional<std::string>("iš dėklo pažymėta"));
    EXPECT_EQ(GetForegroundWindow(), editor->window());
    EXPECT_EQ(clipboard->read_text().value(), "vartotojo");
    EXPECT_EQ(loop.pending(), 1u) << "the menu is asked to open";
}

}  // namespace
}  // namespace pelkora
