#pragma once
// In-memory stand-ins for the platform capabilities, recording what the
// program asked of them. Header-only; for tests of the application layer.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "app/setup.hpp"
#include "fakes/fake_input.hpp"
#include "gemini/http_transport.hpp"
#include "values/hotkey_text.hpp"

namespace pelkora::test {

// Posted work waits until the test drains it, on the test's thread; posts
// may come from any thread.
class FakeLoop final : public EventLoop {
public:
    void post(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        posted.push_back(std::move(fn));
    }
    bool quit(int code) override {
        // Only records the code and answers with the scripted running flag; the queue is kept and
        // running does not change.
        quit_code = code;
        return running;
    }
    // Runs what was posted, including what that posts, until nothing is left.
    void drain() {
        for (;;) {
            std::function<void()> fn;
            {
                // The lock covers only taking one item. The item runs after it is released,
                // because it may post more work, and post() takes the same mutex.
                std::lock_guard lock(mutex_);
                if (posted.empty()) return;
                fn = std::move(posted.front());
                posted.pop_front();
            }
            fn();
        }
    }
    std::size_t pending() {
        std::lock_guard lock(mutex_);
        return posted.size();
    }
    // Guarded by the private mutex, so while other threads may still post, ask pending() instead
    // of reading this directly.
    std::deque<std::function<void()>> posted;
    std::optional<int> quit_code;
    bool running = true;

private:
    std::mutex mutex_;
};

// There is no frame in this model: creating and resizing both give outer the same value as inner.
struct FakeWindow {
    WindowSpec spec;
    bool visible = false;
    bool on_top = false;
    Point position{};
    Size outer{};  // physical
    Size inner{};  // physical
};

class FakeShell final : public WindowShell {
public:
    void set_command_handler(CommandHandler h) override { handler = std::move(h); }
    Result<void> start_views() override {
        if (views_fail) return fail(*views_fail);
        return {};
    }
    void set_views_lost_handler(std::function<void(const std::string&)> handler) override {
        views_lost = std::move(handler);
    }
    // The views given up on: later starts fail, and the handler is told.
    void lose_views(const std::string& why) {
        views_fail = why;
        if (views_lost) views_lost(why);
    }
    std::function<void(const std::string&)> views_lost;
    bool exists(std::string_view label) override { return windows.count(std::string(label)) > 0; }
    Result<void> create(const WindowSpec& spec) override {
        log.push_back("create " + spec.label);
        if (fail_create) return fail("cannot create");
        FakeWindow w;
        w.spec = spec;
        w.visible = !spec.popup;
        const int sw = static_cast<int>(spec.width * scale),
                  sh = static_cast<int>(spec.height * scale);
        w.inner = {sw, sh};
        w.outer = {sw, sh};
        if (!spec.popup) w.position = {(1920 - sw) / 2, (1040 - sh) / 2};
        windows[spec.label] = w;
        return {};
    }
    void destroy(std::string_view label) override {
        log.push_back("destroy " + std::string(label));
        if (focused == label) focused.clear();
        windows.erase(std::string(label));
    }
    Result<void> show(std::string_view label) override {
        log.push_back("show " + std::string(label));
        if (auto* w = find(label)) w->visible = true;
        return {};
    }
    Result<void> hide(std::string_view label) override {
        log.push_back("hide " + std::string(label));
        if (auto* w = find(label)) w->visible = false;
        if (focused == label) focused.clear();
        return {};
    }
    Result<bool> is_visible(std::string_view label) override {
        if (auto* w = find(label)) return w->visible;
        return fail("no window");
    }
    Result<void> set_always_on_top(std::string_view label, bool on) override {
        if (auto* w = find(label)) w->on_top = on;
        return {};
    }
    Result<void> force_foreground(std::string_view label) override {
        log.push_back("foreground " + std::string(label));
        focused = std::string(label);
        return {};
    }
    Result<bool> has_focus(std::string_view label) override {
        if (!find(label)) return fail("no window");
        return focused == label;
    }
    std::optional<double> scale_factor(std::string_view) override { return scale; }
    std::optional<Point> outer_position(std::string_view label) override {
        if (auto* w = find(label)) return w->position;
        return std::nullopt;
    }
    std::optional<Size> outer_size(std::string_view label) override {
        if (auto* w = find(label)) return w->outer;
        return std::nullopt;
    }
    std::optional<Size> inner_size(std::string_view label) override {
        if (auto* w = find(label)) return w->inner;
        return std::nullopt;
    }
    Result<void> set_inner_size(std::string_view label, double width, double height) override {
        auto* w = find(label);
        if (!w || fail_resize) return fail("no window");
        w->inner = {static_cast<int>(width * scale), static_cast<int>(height * scale)};
        w->outer = w->inner;
        return {};
    }
    Result<void> move(std::string_view label, Point p) override {
        log.push_back("move " + std::string(label) + " " + std::to_string(p.x) + "," +
                      std::to_string(p.y));
        if (auto* w = find(label)) w->position = p;
        return {};
    }
    std::vector<Monitor> monitors() override { return monitor_list; }
    std::optional<Monitor> monitor_of(std::string_view) override {
        if (monitor_list.empty()) return std::nullopt;
        return monitor_list.front();
    }
    std::optional<PointerPosition> pointer_position() override { return pointer; }
    void set_text_scale(double factor) override { text = factor; }
    double text_scale() override { return text; }
    void emit(std::string_view label, std::string_view event,
              const nlohmann::ordered_json& payload) override {
        log.push_back("emit " + std::string(label) + " " + std::string(event) + " " +
                      payload.dump());
    }

    // Null when the label is unknown. The pointer stays valid while other windows come and go,
    // because map entries do not move, but not after this label is destroyed.
    FakeWindow* find(std::string_view label) {
        auto it = windows.find(std::string(label));
        return it == windows.end() ? nullptr : &it->second;
    }

    std::map<std::string, FakeWindow> windows;
    std::vector<std::string> log;
    std::string focused;  // the window last brought forward, until hidden
    CommandHandler handler;
    double scale = 1.0;
    double text = 1.0;                      // as set_text_scale last set it
    std::optional<std::string> views_fail;  // the views' engine cannot be loaded
    bool fail_create = false;
    bool fail_resize = false;
    std::optional<PointerPosition> pointer = PointerPosition{100, 100};
    std::vector<Monitor> monitor_list = {Monitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};
};

// The desktop's text size, changed by the test as a user would.
class FakeTextScale final : public TextScale {
public:
    std::optional<double> factor() override { return value; }
    void watch(std::function<void()> changed) override { on_change = std::move(changed); }
    void change_to(std::optional<double> factor) {
        value = factor;
        if (on_change) on_change();
    }
    std::optional<double> value = 1.0;
    std::function<void()> on_change;
};

class FakeTray final : public Tray {
public:
    Result<void> create(TraySpec s) override {
        if (on_create) on_create();
        if (fail_create) return fail("no tray");
        spec = std::move(s);
        for (const auto& e : spec.menu)
            if (!e.is_separator()) texts[e.id] = e.text;
        return {};
    }
    Result<void> set_text(std::string_view id, std::string_view text) override {
        texts[std::string(id)] = std::string(text);
        return {};
    }
    Result<void> set_tooltip(std::string_view text) override {
        spec.tooltip = std::string(text);
        return {};
    }
    // A desktop with no tray area shows no icon until a host turns up.
    bool host_present() const override { return host; }
    TraySpec spec;
    std::map<std::string, std::string> texts;
    bool fail_create = false;
    bool host = true;
    std::function<void()> on_create;  // sees what start-up did before the tray
};

class FakeHotkeys final : public HotkeyFacility {
public:
    Result<void> register_hotkey(const Hotkey& hotkey, std::function<void()> on_press) override {
        const std::string text = hotkey_text(hotkey);
        // Only the presence of the key counts; the bool stored with it is not looked at. Both
        // checks compare the text form, so hotkeys with equal text are the same hotkey.
        if (taken_elsewhere.count(text)) return fail("taken by another program");
        for (const auto& [k, _] : held)
            if (k == text) return fail("already registered");
        held.emplace_back(text, std::move(on_press));
        return {};
    }
    Result<void> unregister_all() override {
        // Drops the callbacks along with the hotkeys, so press() finds nothing afterwards. Entries
        // in taken_elsewhere remain.
        held.clear();
        ++unregister_calls;
        return {};
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& [k, _] : held) out.push_back(k);
        return out;
    }
    bool press(const std::string& text) {
        for (auto& [k, fn] : held)
            if (k == text) {
                // Runs the callback directly on the test's thread. The return value tells a press
                // that reached a handler from one that nobody held.
                fn();
                return true;
            }
        return false;
    }
    std::vector<std::pair<std::string, std::function<void()>>> held;
    std::map<std::string, bool> taken_elsewhere;
    int unregister_calls = 0;
};

// A marking that ends as the test says: the outcome given, after the hotkeys
// it was handed are recorded. Until `release()` when `hold` is set, so a test
// can act while a part is being marked.
class FakeRegionPicker final : public RegionPicker {
public:
    Result<RegionOutcome> pick(const std::vector<Hotkey>& hotkeys) override {
        std::unique_lock lock(mutex_);
        ++picks_;
        given_ = hotkeys;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !hold_; });
        return outcome_;
    }
    void set_outcome(Result<RegionOutcome> outcome, bool hold = false) {
        std::lock_guard lock(mutex_);
        outcome_ = std::move(outcome);
        hold_ = hold;
    }
    void release() {
        std::lock_guard lock(mutex_);
        hold_ = false;
        changed_.notify_all();
    }
    // As a system whose hotkeys reach the program: a held pick ends with the
    // hotkey's index in its outcome.
    void press_hotkey(std::size_t index) override {
        std::lock_guard lock(mutex_);
        if (!hold_) return;
        if (outcome_)
            if (auto* picked = std::get_if<RegionPicked>(&*outcome_)) picked->hotkey = index;
        hold_ = false;
        changed_.notify_all();
    }
    bool wait_for_picks(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return picks_ >= n; });
    }
    int picks() const {
        std::lock_guard lock(mutex_);
        return picks_;
    }
    std::vector<Hotkey> given() const {
        std::lock_guard lock(mutex_);
        return given_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Result<RegionOutcome> outcome_ = RegionOutcome(RegionCancelled{});
    bool hold_ = false;
    int picks_ = 0;
    std::vector<Hotkey> given_;
};

class FakeAutostart final : public Autostart {
public:
    Result<void> set_enabled(bool on) override {
        // Keeps every request in order, repeats included, so a test can also see needless calls.
        calls.push_back(on);
        return {};
    }
    std::vector<bool> calls;
};

class FakeUrls final : public UrlOpener {
public:
    Result<void> open(const std::string& url) override {
        opened.push_back(url);
        return {};
    }
    std::vector<std::string> opened;
};

class FakeCredentials final : public CredentialStore {
public:
    std::optional<std::string> read_api_key() override {
        ++reads;
        return key;
    }
    Result<void> write_api_key(std::string_view k) override {
        key = std::string(k);
        return {};
    }
    Result<void> remove_api_key() override {
        if (!key) return fail("No such secret item");
        key.reset();
        return {};
    }
    std::optional<std::string> read_server_key(std::string_view address) override {
        const auto it = server_keys.find(std::string(address));
        if (it == server_keys.end()) return std::nullopt;
        return it->second;
    }
    Result<void> write_server_key(std::string_view address, std::string_view k) override {
        server_keys[std::string(address)] = std::string(k);
        return {};
    }
    Result<void> remove_server_key(std::string_view address) override {
        if (server_keys.erase(std::string(address)) == 0) return fail("No such secret item");
        return {};
    }
    std::optional<std::string> key;
    std::map<std::string, std::string> server_keys;
    std::atomic<int> reads = 0;
};

// A transport for tests that never reach the network: every exchange fails
// at its first wait, as a transport's failures do.
class NoTransport final : public HttpTransport {
public:
    std::unique_ptr<HttpExchange> start(HttpRequest) override {
        return std::make_unique<Refused>();
    }

private:
    class Refused final : public HttpExchange {
    public:
        HeadWait wait_head(Deadline, const CancelSignal*) override {
            return HttpFailure{false, "no network in tests"};
        }
        ChunkWait next_chunk(Deadline, const CancelSignal*) override {
            return HttpFailure{false, "no network in tests"};
        }
    };
};

// How one command settled.
struct Settled {
    // A resolved command has a value, a rejected one has an error, and a record with neither has
    // not settled yet. An empty text alone does not tell the last two apart.
    std::optional<nlohmann::json> value;
    std::string text;  // the value as the view receives it, keys in their order
    std::optional<std::string> error;
};

// Where a command's settlement lands; async commands settle later, from a
// pool thread, so it is read under a lock.
class SettledBox {
public:
    void put(Settled s) {
        {
            std::lock_guard lock(mutex_);
            // A second settlement would overwrite the first.
            settled_ = std::move(s);
            done_ = true;
        }
        // Notified after the lock is released, so a woken waiter need not block on the mutex
        // again.
        changed_.notify_all();
    }
    // The settlement once there, or an unsettled record after `timeout`.
    Settled wait(std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        // The predicate covers a settlement that arrived before the wait began as well as spurious
        // wake-ups. done_ is never reset, so later waits return at once with the same record.
        changed_.wait_for(lock, timeout, [this] { return done_; });
        return settled_;
    }
    // What is there now, without waiting.
    Settled now() const { return wait(std::chrono::milliseconds(0)); }

private:
    // Mutable because wait() and now() are const but still have to lock and wait.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Settled settled_;
    bool done_ = false;
};

// Shares ownership of the box, so the outcome stays readable after the reply is destroyed, and a
// late settlement still has somewhere to go after the test has let go.
class CapturingReply final : public CommandReply {
public:
    explicit CapturingReply(std::shared_ptr<SettledBox> out) : out_(std::move(out)) {}
    void resolve(const nlohmann::ordered_json& v) override {
        // Converting to plain json sorts object keys, which suits comparison by value, while the
        // dump keeps their order: for {"b":1,"a":2} the text still begins with b.
        out_->put(Settled{nlohmann::json(v), v.dump(), std::nullopt});
    }
    void reject(const std::string& text) override { out_->put(Settled{std::nullopt, {}, text}); }

private:
    std::shared_ptr<SettledBox> out_;
};

// Start-up inputs for tests: settings under `dir`, a client on `transport`
// that talks to `base`, no tray icon, diagnostics into `out`.
inline SetupInputs setup_inputs(const std::filesystem::path& dir, HttpTransport& transport,
                                const std::string& base, std::ostream& out) {
    return SetupInputs{[dir]() -> Result<std::filesystem::path> { return dir; },
                       [&transport, base]() -> Result<std::shared_ptr<GeminiClient>> {
                           return std::make_shared<GeminiClient>(transport, base);
                       },
                       {},
                       out};
}

// Every fake, wired into one Platform.
struct FakePlatform {
    FakeLoop loop;
    FakeShell shell;
    FakeTray tray;
    FakeHotkeys hotkeys;
    FakeAutostart autostart;
    FakeUrls urls;
    FakeCredentials credentials;
    FakeDesk desk;
    FakeRegionPicker region;
    FakeTextScale text_scale;
    std::optional<TaskPool> tasks{std::in_place, 1};
    std::optional<TaskPool> blocking{std::in_place, 1};
    std::optional<WorkerThreads> workers{std::in_place};
    Platform platform() {
        return Platform{loop,        shell,         tray,           hotkeys,    autostart,  urls,
                        credentials, desk.keyboard, desk.clipboard, desk.focus, desk.clock, *tasks,
                        *blocking,   *workers,      region,         text_scale};
    }
    // Waits for the press workers that have started; later presses get new ones.
    void join_workers() {
        workers.reset();
        workers.emplace();
    }
    // What start-up leaves for later: the tasks queued so far (the key read),
    // then what they and start-up posted to the loop (the popups, an
    // onboarding the key calls for).
    void settle() {
        std::promise<void> done;
        tasks->run([&done] { done.set_value(); });
        done.get_future().wait();
        loop.drain();
    }
    // Waits for the press workers, then finishes the pools' work in hand and
    // drops what is queued; call it before the App that the work refers to
    // goes away.
    void stop() {
        workers.reset();
        tasks.reset();
        blocking.reset();
    }
};

}  // namespace pelkora::test
