#pragma once
// The one shared state of the running program, and the platform
// capabilities it works through.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gemini/client.hpp"
#include "history/history.hpp"
#include "platform/autostart.hpp"
#include "platform/clipboard.hpp"
#include "platform/credentials.hpp"
#include "platform/event_loop.hpp"
#include "platform/focus.hpp"
#include "platform/hotkeys.hpp"
#include "platform/keyboard.hpp"
#include "platform/region_picker.hpp"
#include "platform/text_scale.hpp"
#include "platform/tray.hpp"
#include "platform/url_opener.hpp"
#include "platform/window_shell.hpp"
#include "runner/conversation.hpp"
#include "runner/run_info.hpp"
#include "runner/run_slot.hpp"
#include "runner/task_pool.hpp"
#include "runner/worker_threads.hpp"
#include "settings/settings.hpp"
#include "util/guarded.hpp"
#include "util/monotonic_clock.hpp"
#include "values/encoded_image.hpp"

namespace pelkora {

// The run the result window shows, where that window's answer is pasted
// back, and the newest run that set or cleared the record: an older run
// never takes the record back from a newer one.
struct CurrentRun {
    std::optional<RunInfo> info;
    // Kept when an inline run clears the record: the window still shows the
    // earlier answer, which goes back where it came from.
    std::optional<WindowHandle> target;
    RunId owner = 0;
    // The conversation on the shown answer, once that answer is whole: the
    // request that asked for it, the answer, and each follow-up in order.
    std::optional<Conversation> conversation;
    // Where the conversation's turns are kept in the history.
    std::shared_ptr<HistoryLink> history;
};

// Created once at start-up and passed by reference; tests hand in fakes.
struct Platform {
    EventLoop& loop;
    WindowShell& shell;
    Tray& tray;
    HotkeyFacility& hotkeys;
    Autostart& autostart;
    UrlOpener& urls;
    CredentialStore& credentials;
    Keyboard& keyboard;
    Clipboard& clipboard;
    Focus& focus;
    MonotonicClock& clock;
    TaskPool& tasks;         // async commands and run tasks
    TaskPool& blocking;      // pastes, which sleep and wait for the capture lock
    WorkerThreads& workers;  // one per hotkey press that captures
    RegionPicker& region;    // marking a part of the screen
    TextScale& text_scale;   // the desktop's text size
    // Whether the desktop lets this program take global hotkeys; where it does
    // not, the settings offer the commands for the desktop's own shortcuts.
    // Set by the backend in use; X11 always lets it.
    bool global_hotkeys = true;
    // Whether the selection can be copied from and pasted into every
    // program; on a Wayland desktop that offers us too little, only the
    // XWayland ones, and the settings say so.
    bool all_programs_reached = true;
    // Whether the capture takes the text last selected instead of copying the
    // selection with a keystroke: only where the desktop lets no keystroke
    // reach its programs, and the settings say so.
    bool selection_without_keys = false;
};

class AppState {
public:
    AppState(std::filesystem::path settings_path, Settings settings,
             std::shared_ptr<GeminiClient> http_client)
        : settings_path(std::move(settings_path)),
          http_client(std::move(http_client)),
          settings_(std::move(settings)) {}

    const std::filesystem::path settings_path;
    const std::shared_ptr<GeminiClient> http_client;

    Settings settings() const { return settings_.get(); }
    void replace_settings(Settings settings) { settings_.set(std::move(settings)); }
    // Runs `fn` on the record with the lock held (the one writer that also
    // writes the file under it is finish_onboarding).
    template <class F>
    auto with_settings(F&& fn) {
        return settings_.with(std::forward<F>(fn));
    }

    // What the open menu's pick runs on: a selected text or a picture (a new
    // one of either replaces both).
    void set_menu_selection(std::optional<std::string> text) {
        menu_picture_.set({});
        menu_selection_.set(std::move(text));
    }
    // A copied image may have its answer pasted in its place; a part of the
    // screen has nothing selected to replace.
    struct MenuPicture {
        std::shared_ptr<const EncodedImage> image;
        bool may_paste = false;
    };
    void set_menu_picture(MenuPicture picture) {
        menu_selection_.set(std::nullopt);
        menu_picture_.set(std::move(picture));
    }
    std::optional<std::string> take_menu_selection() { return menu_selection_.take(); }
    MenuPicture take_menu_picture() { return menu_picture_.take(); }

    // Read and written on the event-loop thread only.
    bool paused = false;
    // When a text field's focus last had the connection warmed (see
    // warm_for_field()).
    std::optional<std::chrono::steady_clock::time_point> field_warmed_at;
    // The menu last opened for a typed instruction, until its page has asked:
    // a page still loading when the menu opened missed the word to say so.
    bool menu_for_ask = false;
    // A part of the screen is being marked, and the modes whose hotkeys end
    // the marking, in the order the picker was given them.
    bool picking_region = false;
    std::vector<ModeRef> region_modes;
    // The content height each fitted view last asked for (CSS pixels, by
    // window label): a new text size sizes the windows for it again.
    std::map<std::string, double, std::less<>> view_heights;

    // Runs: the newest run and its signal, the record the result window
    // shows, that record's events, and the models that refused the thinking
    // setting. Each behind its own lock; none is held with another.
    RunSlot run_slot;
    Guarded<CurrentRun> current_run;
    Guarded<std::vector<RunEvent>> event_buffer;
    Guarded<std::set<std::string>> no_thinking_models;

    // The last foreground window of another program; a run takes it as its
    // paste target when it starts.
    Guarded<std::optional<WindowHandle>> foreign_window;
    // The other program's window the user was in when a window of ours was
    // last asked for: the keyboard goes back there when that window goes.
    Guarded<std::optional<WindowHandle>> focus_origin;
    // Captures and pastes never overlap.
    std::mutex capture_lock;
    // An instruction the settings view is to open the own-mode form with,
    // until that view takes it.
    Guarded<std::optional<std::string>> own_mode_draft;

    // The kept answers; none where the program keeps no history (and in
    // tests that do not ask for it). Set once at start-up.
    std::unique_ptr<History> history;

private:
    Guarded<Settings> settings_;
    Guarded<std::optional<std::string>> menu_selection_;
    Guarded<MenuPicture> menu_picture_;
};

// The program: its capabilities and, once set up, its state.
struct App {
    explicit App(Platform p) : platform(p) {}
    Platform platform;
    std::unique_ptr<AppState> state;
};

}  // namespace pelkora
