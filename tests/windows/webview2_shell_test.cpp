// The WebView2 window shell on real Win32 windows, with a fake in place of the
// web view: window styles, sizes and placement, and the page bridge.

#include "platform/windows/webview2/webview2_shell.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include "app/windows.hpp"
#include "fakes/fake_platform.hpp"
#include "platform/windows/webview2/view_origin.hpp"
#include "platform/windows/webview2/window_metrics.hpp"

namespace pelkora {
namespace {

using nlohmann::json;

// What the shell did to each page, kept beyond the page's life.
struct PageLog {
    std::string url;
    RECT bounds{};
    int focused = 0;
    std::vector<std::string> posted;
    bool alive = true;
    WebMessageHandler send;  // the page posting a message
    int moved = 0;           // window moves the page heard of
    bool loaded = true;
    std::function<void()> on_loaded;
    std::optional<double> scale;  // as the runtime reports it
    std::function<void()> scale_changed;
    std::vector<bool> hidden;  // what the page heard of its window, in order
    std::function<void(const std::wstring&)> title_changed;
};

class FakeWebView final : public WebView {
public:
    explicit FakeWebView(std::shared_ptr<PageLog> log) : log_(std::move(log)) {}
    ~FakeWebView() override { log_->alive = false; }
    void set_bounds(const RECT& bounds) override { log_->bounds = bounds; }
    void focus() override { ++log_->focused; }
    void post_json(const std::string& text) override { log_->posted.push_back(text); }
    std::optional<double> rasterization_scale() const override { return log_->scale; }
    void window_moved() override { ++log_->moved; }
    bool page_loaded() const override { return log_->loaded; }
    void on_page_loaded(std::function<void()> loaded) override {
        log_->on_loaded = std::move(loaded);
    }
    void on_scale_change(std::function<void()> changed) override {
        log_->scale_changed = std::move(changed);
    }
    void set_hidden(bool hidden) override { log_->hidden.push_back(hidden); }
    void on_title_change(std::function<void(const std::wstring&)> changed) override {
        log_->title_changed = std::move(changed);
    }

private:
    // Owned together with the fixture's map, so the log outlasts whichever of the two lets go
    // first.
    std::shared_ptr<PageLog> log_;
};

// Plain text and not JSON, so it can't be mistaken for a command call, which is a JSON object.
constexpr std::string_view kDrag = "pelkora:drag";

// Owns the loop, the shell and the logs of the fake pages. The loop runs only when a test drains
// it, which lets a test look at the state between a message arriving and its being handled.
class WebView2ShellTest : public ::testing::Test {
protected:
    // Destroying a std::thread that was not joined ends the whole process. Joining here also makes
    // sure that no worker still uses a reply while the shell is being destroyed.
    void TearDown() override {
        for (auto& t : threads_) t.join();
    }

    // The scale and load state are read when a page is made, so a test must set page_scale_ and
    // page_loaded_ before it calls create.
    WebViewFactory factory() {
        return [this](HWND window, const std::string& url, WebMessageHandler on_message) {
            auto log = std::make_shared<PageLog>();
            log->url = url;
            log->send = std::move(on_message);
            log->scale = page_scale_;
            log->loaded = page_loaded_;
            // Keyed by window handle. If the system hands out the same handle value again, the new
            // log replaces the old one, so a test that needs a log for longer keeps its own shared
            // pointer.
            pages_[window] = log;
            return std::make_unique<FakeWebView>(log);
        };
    }

    // Throws when the window has no page, which fails the test at once. The reference holds as
    // long as the map keeps that entry.
    PageLog& page(std::string_view label) { return *pages_.at(shell_.window_handle(label)); }

    // The page calls the backend; what it receives back once the loop ran.
    json call(std::string_view label, const std::string& message) {
        PageLog& p = page(label);
        // Counted before sending, so events or answers from earlier steps don't pass for the
        // answer to this call.
        const std::size_t before = p.posted.size();
        p.send(message);
        loop_.drain();  // the call is handled on the loop's next turn
        // A handler may have passed its reply to a worker. Once the workers have ended, whatever
        // they queued is on the loop for the second drain to deliver.
        for (auto& t : threads_) t.join();
        // Joining a thread twice throws, and both the next call and TearDown join everything in
        // this list.
        threads_.clear();
        loop_.drain();
        // One call gets exactly one answer. Any other count comes back as a string such as "posted
        // 0" or "posted 2", so a table of cases can expect silence in the same way as an answer.
        if (p.posted.size() != before + 1)
            return json("posted " + std::to_string(p.posted.size() - before));
        return json::parse(p.posted.back());
    }

    // The id is fixed at 1, which is why the expected answers to these messages carry 1. Cases
    // about the id itself spell out their message.
    static std::string call_message(const std::string& cmd, const json& args = json::object()) {
        return json{{"id", 1}, {"cmd", cmd}, {"args", args}}.dump();
    }

    // Declared before the shell, which keeps using it. Members are destroyed in reverse order, so
    // the loop is still there when the shell goes.
    test::FakeLoop loop_;
    std::map<HWND, std::shared_ptr<PageLog>> pages_;
    std::optional<double> page_scale_;  // what new pages report
    bool page_loaded_ = true;
    // Must stay below the map and the two page settings, since the factory's lambda reaches them
    // through the fixture and pages still write to their logs while the shell is destroyed.
    WebView2Shell shell_{loop_, factory()};
    std::vector<std::thread> threads_;
};

LONG_PTR style(HWND w) {
    return GetWindowLongPtrW(w, GWL_STYLE);
}
LONG_PTR ex_style(HWND w) {
    return GetWindowLongPtrW(w, GWL_EXSTYLE);
}

// The origin of the virtual screen is the top left corner of the primary monitor, so the point 0,
// 0 finds it on any arrangement of screens. The work area leaves out the taskbar.
RECT primary_work_area() {
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the size is filled in first.
    info.cbSize = sizeof(info);
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcWork;
}

// ---- the four windows ---------------------------------------------------------

TEST_F(WebView2ShellTest, TheFourWindowsAreMadeAsTheirKindAsks) {
    const std::vector<WindowSpec> specs = {
        {"result", 470, 260, true},
        {"menu", 360, 420, true},
        {"settings", 680, 660, false},
        {"onboarding", 520, 640, false},
    };
    // All four windows stay open together, so this also shows that the labels don't get in each
    // other's way.
    for (const auto& spec : specs) {
        ASSERT_TRUE(shell_.create(spec).ok()) << spec.label;
        HWND w = shell_.window_handle(spec.label);
        ASSERT_NE(w, nullptr);
        SCOPED_TRACE(spec.label);

        wchar_t title[32]{};
        GetWindowTextW(w, title, 32);
        EXPECT_STREQ(title, L"Pelkora");
        // No frame, title bar or sizing border: the page draws its own header.
        EXPECT_TRUE(style(w) & WS_POPUP);
        // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME. Testing the whole mask means
        // that even a thin border alone would fail.
        EXPECT_FALSE(style(w) & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU));
        // Popups: off the taskbar, above other windows, hidden until asked.
        EXPECT_EQ(static_cast<bool>(ex_style(w) & WS_EX_TOOLWINDOW), spec.popup);
        EXPECT_EQ(static_cast<bool>(ex_style(w) & WS_EX_TOPMOST), spec.popup);
        // WS_EX_APPWINDOW asks for a taskbar button, the opposite of the tool window style, so
        // each window must have exactly one of the two.
        EXPECT_EQ(static_cast<bool>(ex_style(w) & WS_EX_APPWINDOW), !spec.popup);
        EXPECT_EQ(static_cast<bool>(IsWindowVisible(w)), !spec.popup);
        // Nothing painted under the page, whose own background is transparent.
        EXPECT_EQ(GetClassLongPtrW(w, GCLP_HBRBACKGROUND), 0);

        // Sizes in a spec are in the page's own units. At 144 DPI the scale is 144 / 96 = 1.5, so
        // the expected size in pixels depends on the machine and is computed, not written down.
        const unsigned dpi = GetDpiForWindow(w);
        const Size expected{physical_length(spec.width, dpi), physical_length(spec.height, dpi)};
        EXPECT_EQ(shell_.outer_size(spec.label), expected);
        // Without a frame the client area is the whole window, so the inner and outer size have to
        // agree.
        EXPECT_EQ(shell_.inner_size(spec.label), expected);
        EXPECT_EQ(shell_.scale_factor(spec.label), dpi / 96.0);

        const PageLog& p = page(spec.label);
        EXPECT_EQ(p.url, "https://pelkora.localhost/index.html?view=" + spec.label);
        EXPECT_EQ(p.bounds.right - p.bounds.left, expected.width);
        EXPECT_EQ(p.bounds.bottom - p.bounds.top, expected.height);

        if (!spec.popup) {
            const RECT work = primary_work_area();
            // A RECT holds edges while Rect holds a corner and a size, hence the subtraction: a
            // work area from 40 to 1920 is 1880 wide.
            const Point centred = centred_in(
                Rect{work.left, work.top, work.right - work.left, work.bottom - work.top},
                expected);
            EXPECT_EQ(shell_.outer_position(spec.label), centred);
        }
    }
}

TEST_F(WebView2ShellTest, CreateRefusesBadSpecsAndDuplicates) {
    // Each entry breaks one rule: a label that is empty, has a capital letter or a slash, or a
    // side that is zero, negative or far too large.
    const std::vector<WindowSpec> bad = {
        {"", 100, 100, true}, {"Result", 100, 100, true}, {"a/b", 100, 100, true},
        {"ok", 0, 100, true}, {"ok", 100, -5, true},      {"ok", 20000, 100, true},
    };
    for (const auto& spec : bad)
        EXPECT_FALSE(shell_.create(spec).ok()) << spec.label << " " << spec.width;
    // The specs were refused before the factory ran, so no half-made window or page is left
    // behind.
    EXPECT_TRUE(pages_.empty());

    ASSERT_TRUE(shell_.create({"menu", 360, 420, true}).ok());
    HWND first = shell_.window_handle("menu");
    EXPECT_FALSE(shell_.create({"menu", 360, 420, true}).ok());
    // A refused duplicate must leave the first window alone, as its page may be in use.
    EXPECT_EQ(shell_.window_handle("menu"), first);
}

TEST_F(WebView2ShellTest, ShowHideAndLayerOfAPopup) {
    ASSERT_TRUE(shell_.create({"result", 470, 260, true}).ok());
    HWND w = shell_.window_handle("result");
    EXPECT_EQ(shell_.is_visible("result").value(), false);

    // Placed while still hidden; showing it must not move it, so callers can position a popup
    // before it is seen.
    ASSERT_TRUE(shell_.move("result", Point{116, 116}).ok());
    ASSERT_TRUE(shell_.show("result").ok());
    EXPECT_EQ(shell_.is_visible("result").value(), true);
    EXPECT_EQ(shell_.outer_position("result"), (Point{116, 116}));

    ASSERT_TRUE(shell_.set_always_on_top("result", false).ok());
    EXPECT_FALSE(ex_style(w) & WS_EX_TOPMOST);
    ASSERT_TRUE(shell_.set_always_on_top("result", true).ok());
    EXPECT_TRUE(ex_style(w) & WS_EX_TOPMOST);

    // Hidden and shown again, it stays where it was.
    ASSERT_TRUE(shell_.hide("result").ok());
    EXPECT_EQ(shell_.is_visible("result").value(), false);
    ASSERT_TRUE(shell_.show("result").ok());
    EXPECT_EQ(shell_.outer_position("result"), (Point{116, 116}));

    // A minimized window comes back.
    ShowWindow(w, SW_MINIMIZE);
    ASSERT_TRUE(shell_.show("result").ok());
    EXPECT_FALSE(IsIconic(w));

    // An unknown label is an ordinary failure. Actions return a failed result, and questions about
    // geometry return an empty optional.
    EXPECT_FALSE(shell_.show("nothing").ok());
    EXPECT_FALSE(shell_.hide("nothing").ok());
    EXPECT_FALSE(shell_.is_visible("nothing").ok());
    EXPECT_FALSE(shell_.move("nothing", Point{}).ok());
    EXPECT_FALSE(shell_.outer_size("nothing").has_value());
    EXPECT_FALSE(shell_.monitor_of("nothing").has_value());
}

// The foreground sequence passes through the top layer and out of it again;
// a popup must end up above the user's windows all the same, or it drops
// behind the editor at the first click there.
TEST_F(WebView2ShellTest, APopupBroughtForwardStaysOnTop) {
    ASSERT_TRUE(shell_.create({"result", 470, 260, true}).ok());
    ASSERT_TRUE(shell_.create({"settings", 680, 660, false}).ok());
    HWND popup = shell_.window_handle("result");
    HWND settings = shell_.window_handle("settings");

    show_popup(shell_, "result");
    EXPECT_TRUE(ex_style(popup) & WS_EX_TOPMOST);
    EXPECT_TRUE(shell_.force_foreground("result").ok());
    EXPECT_TRUE(ex_style(popup) & WS_EX_TOPMOST) << "brought forward again";

    // What is not asked to stay on top is not left there.
    EXPECT_TRUE(shell_.force_foreground("settings").ok());
    EXPECT_FALSE(ex_style(settings) & WS_EX_TOPMOST);
    // Once this has been called, the last request counts and not the window's kind: a popup made
    // as topmost stays in the normal layer even after it is brought forward.
    ASSERT_TRUE(shell_.set_always_on_top("result", false).ok());
    EXPECT_TRUE(shell_.force_foreground("result").ok());
    EXPECT_FALSE(ex_style(popup) & WS_EX_TOPMOST);
}

// An empty popup would take the clicks and the focus and show nothing: it
// comes up once its page has loaded, unless it was hidden again meanwhile.
TEST_F(WebView2ShellTest, APopupShowsOnlyOnceItsPageHasLoaded) {
    // Set before create, because the factory copies it into each new page's log.
    page_loaded_ = false;
    ASSERT_TRUE(shell_.create({"result", 470, 260, true}).ok());
    ASSERT_TRUE(shell_.create({"menu", 360, 420, true}).ok());
    HWND popup = shell_.window_handle("result");

    show_popup(shell_, "result");
    EXPECT_FALSE(IsWindowVisible(popup));
    // The shell reports what is on screen, not what was asked for, while the show is waiting.
    EXPECT_EQ(shell_.is_visible("result").value(), false);
    PageLog& result = page("result");
    ASSERT_TRUE(result.on_loaded);
    // Set before the callback runs, so that the shell gets true if it asks the page from inside
    // it.
    result.loaded = true;
    result.on_loaded();
    EXPECT_TRUE(IsWindowVisible(popup));
    EXPECT_TRUE(ex_style(popup) & WS_EX_TOPMOST);

    show_popup(shell_, "menu");
    // Hiding cancels the waiting show; otherwise a popup already dismissed would appear when its
    // page finished loading.
    ASSERT_TRUE(shell_.hide("menu").ok());
    PageLog& menu = page("menu");
    menu.loaded = true;
    menu.on_loaded();
    EXPECT_FALSE(IsWindowVisible(shell_.window_handle("menu"))) << "hidden before it loaded";
    // A page loaded again (after a failed browser process) shows nothing by itself.
    result.on_loaded();
    EXPECT_TRUE(IsWindowVisible(popup));
}

// Alt+F4 closes a window: a popup hides as its own close button does, the
// others go and are made again on request.
TEST_F(WebView2ShellTest, AltF4HidesAPopupAndClosesTheOthers) {
    ASSERT_TRUE(shell_.create({"result", 470, 260, true}).ok());
    ASSERT_TRUE(shell_.create({"settings", 680, 660, false}).ok());
    HWND popup = shell_.window_handle("result");
    ASSERT_TRUE(shell_.show("result").ok());
    // SendMessageW returns after the window has handled the message, so the result can be checked
    // without draining the loop.
    SendMessageW(popup, WM_CLOSE, 0, 0);
    EXPECT_TRUE(shell_.exists("result"));
    // The same handle shows that the window was hidden and not closed and made again, which would
    // lose the page's state.
    EXPECT_EQ(shell_.window_handle("result"), popup);
    EXPECT_FALSE(IsWindowVisible(popup));
    EXPECT_TRUE(page("result").alive);

    SendMessageW(shell_.window_handle("settings"), WM_CLOSE, 0, 0);
    EXPECT_FALSE(shell_.exists("settings"));
}

// The page's own pop-ups (a list's menu) are placed from where the runtime
// last heard the window was.
TEST_F(WebView2ShellTest, ThePageHearsOfEveryMove) {
    ASSERT_TRUE(shell_.create({"settings", 680, 660, false}).ok());
    // Creating the window may already have reported moves, so only the growth from here on counts.
    const int before = page("settings").moved;
    ASSERT_TRUE(shell_.move("settings", Point{30, 40}).ok());
    // One move may be reported more than once, so the exact number is left open.
    EXPECT_GT(page("settings").moved, before);
}

TEST_F(WebView2ShellTest, SizesAndPositionsAreInPhysicalPixels) {
    ASSERT_TRUE(shell_.create({"result", 470, 260, true}).ok());
    const unsigned dpi = GetDpiForWindow(shell_.window_handle("result"));
    // A height with a fraction is allowed: 884.4 at a scale of 1.5 is 1326.6, which
    // physical_length turns into whole pixels.
    ASSERT_TRUE(shell_.set_inner_size("result", 470, 884.4).ok());
    const Size expected{physical_length(470, dpi), physical_length(884.4, dpi)};
    EXPECT_EQ(shell_.inner_size("result"), expected);
    EXPECT_EQ(shell_.outer_size("result"), expected);
    EXPECT_EQ(page("result").bounds.bottom, expected.height);  // the page follows its window
    // NaN compares false with every number, so a check that only looks for values too small or too
    // large would let it through.
    EXPECT_FALSE(shell_.set_inner_size("result", NAN, 100).ok());
    EXPECT_FALSE(shell_.set_inner_size("result", 100, 0.5).ok());
    // A refused size leaves the last good one in place.
    EXPECT_EQ(shell_.inner_size("result"), expected);

    // Left of and above the primary monitor: negative coordinates are kept.
    ASSERT_TRUE(shell_.move("result", Point{-1500, -200}).ok());
    EXPECT_EQ(shell_.outer_position("result"), (Point{-1500, -200}));
}

// Windows' "Text size" above 100 % makes the page draw larger than the
// monitor's scale alone: the window is sized by the page's own scale, or its
// CSS width falls short and the page's last lines are cut off.
TEST_F(WebView2ShellTest, WindowsAreSizedAtThePagesOwnScale) {
    struct Case {
        const char* name;
        std::optional<double> scale;  // the page's, at this DPI
        double expected;              // of the window, beside the DPI's
    };
    const unsigned dpi = GetDpiForSystem();
    const double dpi_scale = scale_of_dpi(dpi);
    const std::vector<Case> cases = {
        {"no page yet: the monitor's scale", std::nullopt, dpi_scale},
        {"text at 125 %", dpi_scale * 1.25, dpi_scale * 1.25},
        {"text at 225 %", dpi_scale * 2.25, dpi_scale * 2.25},
        {"an unusable report is ignored", 0.0, dpi_scale},
        {"a NaN report is ignored", NAN, dpi_scale},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page_scale_ = c.scale;
        ASSERT_TRUE(shell_.create({"result", 470, 260, true}).ok());
        EXPECT_EQ(shell_.scale_factor("result"), c.expected);
        EXPECT_EQ(shell_.inner_size("result"),
                  (Size{physical_length_at(470, c.expected), physical_length_at(260, c.expected)}));
        ASSERT_TRUE(shell_.set_inner_size("result", 470, 300).ok());
        EXPECT_EQ(shell_.inner_size("result")->height, physical_length_at(300, c.expected));
        shell_.destroy("result");
    }

    // The text size changed while the window is there: the page says so.
    page_scale_ = dpi_scale;
    ASSERT_TRUE(shell_.create({"menu", 360, 420, true}).ok());
    EXPECT_EQ(shell_.inner_size("menu"),
              (Size{physical_length(360, dpi), physical_length(420, dpi)}));
    PageLog& menu = page("menu");
    ASSERT_TRUE(menu.scale_changed);
    menu.scale = dpi_scale * 1.5;
    menu.scale_changed();
    EXPECT_EQ(shell_.inner_size("menu"), (Size{physical_length_at(360, dpi_scale * 1.5),
                                               physical_length_at(420, dpi_scale * 1.5)}));
    EXPECT_EQ(shell_.scale_factor("menu"), dpi_scale * 1.5);
}

TEST_F(WebView2ShellTest, MonitorsAndPointerComeFromTheSystem) {
    ASSERT_TRUE(shell_.create({"menu", 360, 420, true}).ok());
    const auto monitors = shell_.monitors();
    ASSERT_FALSE(monitors.empty());
    for (const auto& m : monitors) {
        EXPECT_GT(m.bounds.width, 0);
        EXPECT_GE(m.work_area.x, m.bounds.x);
        EXPECT_LE(m.work_area.y + m.work_area.height, m.bounds.y + m.bounds.height);
    }
    ASSERT_TRUE(shell_.move("menu", Point{40, 40}).ok());
    const auto mine = shell_.monitor_of("menu");
    ASSERT_TRUE(mine.has_value());
    EXPECT_LE(mine->bounds.x, 40);
    // The right edge lies just outside the monitor, so it must be greater than the position, while
    // the left edge may equal it.
    EXPECT_GT(mine->bounds.x + mine->bounds.width, 40);

    // This moves the real pointer of the session the test runs in.
    ASSERT_TRUE(SetCursorPos(123, 77));
    const auto pointer = shell_.pointer_position();
    ASSERT_TRUE(pointer.has_value());
    EXPECT_EQ(pointer->x, 123);
    EXPECT_EQ(pointer->y, 77);
}

TEST_F(WebView2ShellTest, AWindowClosedByOtherMeansIsMadeAgainOnRequest) {
    ASSERT_TRUE(shell_.create({"settings", 680, 660, false}).ok());
    // The map still holds this log after the window is gone. It is read before the window is made
    // again, which could replace the entry.
    PageLog& old_page = page("settings");
    // Alt+F4 ends in the same place.
    DestroyWindow(shell_.window_handle("settings"));
    EXPECT_FALSE(shell_.exists("settings"));
    EXPECT_FALSE(old_page.alive);
    shell_.emit("settings", "menu:open", nullptr);  // nothing there, nothing happens
    ASSERT_TRUE(shell_.create({"settings", 680, 660, false}).ok());
    EXPECT_TRUE(page("settings").alive);

    shell_.destroy("settings");
    EXPECT_FALSE(shell_.exists("settings"));
    shell_.destroy("settings");  // twice is harmless
}

TEST_F(WebView2ShellTest, TheFocusGoesOnToThePage) {
    ASSERT_TRUE(shell_.create({"onboarding", 520, 640, false}).ok());
    const int before = page("onboarding").focused;
    // Takes the focus away first. A window that already had it would get no new focus message, and
    // nothing would be passed on to the page.
    SetFocus(nullptr);
    ASSERT_TRUE(shell_.show("onboarding").ok());
    EXPECT_GT(page("onboarding").focused, before);
}

// A screen reader reads the window's name: it follows the page's title, and
// an empty title leaves the program's name.
TEST_F(WebView2ShellTest, TheWindowsNameFollowsThePagesTitle) {
    ASSERT_TRUE(shell_.create({"result", 470, 260, true}).ok());
    HWND w = shell_.window_handle("result");
    const auto title = [w] {
        wchar_t text[64]{};
        GetWindowTextW(w, text, 64);
        return std::wstring(text);
    };
    ASSERT_TRUE(page("result").title_changed);
    page("result").title_changed(L"Santrauka – Pelkora");
    EXPECT_EQ(title(), L"Santrauka – Pelkora");
    page("result").title_changed(L"");
    EXPECT_EQ(title(), L"Pelkora");
}

// A window that holds the keyboard says so; hidden, it no longer does.
TEST_F(WebView2ShellTest, AWindowBroughtForwardHasTheFocusUntilHidden) {
    ASSERT_TRUE(shell_.create({"result", 470, 260, true}).ok());
    EXPECT_FALSE(*shell_.has_focus("result"));
    show_popup(shell_, "result");
    EXPECT_TRUE(*shell_.has_focus("result"));
    ASSERT_TRUE(shell_.hide("result").ok());
    EXPECT_FALSE(*shell_.has_focus("result"));
    EXPECT_FALSE(shell_.has_focus("nowhere"));
}

// ---- the bridge ---------------------------------------------------------------

TEST_F(WebView2ShellTest, CallsSettleThroughTheBridge) {
    // Each branch ends its reply in a different way: at once, from another thread, by dropping it,
    // or twice. The last branch shows that an unknown name is refused by the handler itself.
    shell_.set_command_handler([&](const CommandCall& call, std::unique_ptr<CommandReply> reply) {
        if (call.name == "echo") {
            reply->resolve(json{{"window", call.window}, {"args", call.args}});
        } else if (call.name == "fail") {
            reply->reject("nepavyko – ąčę");
        } else if (call.name == "worker_resolve") {
            // Answers away from the loop's thread. The helper joins the worker and drains the loop
            // again before it looks for the answer.
            threads_.emplace_back([r = std::move(reply)] {
                r->resolve(json::array({1, "du", nullptr}));
            });
        } else if (call.name == "worker_drop") {
            // The reply is destroyed without being used. That must still produce an error, or the
            // page would wait for its answer for ever.
            threads_.emplace_back([r = std::move(reply)] {});
        } else if (call.name == "twice") {
            // The first answer settles the call and the second is ignored, so the page never sees
            // two answers for one id.
            reply->resolve("first");
            reply->reject("second");
        } else if (call.name == "bad_text") {
            // Neither byte is valid UTF-8, and the JSON library throws on such text by default.
            // The page gets one U+FFFD for each byte instead.
            reply->resolve(std::string("\xff\xfe"));
        } else {
            reply->reject("unknown command: " + call.name);
        }
    });
    ASSERT_TRUE(shell_.create({"menu", 360, 420, true}).ok());

    struct Case {
        std::string message;
        json expected;
    };
    // Missing arguments become an empty object, but an explicit null is refused. The id must be a
    // whole number: neither "1" nor 1.5 gets an answer. Key order doesn't matter, as parsed
    // objects are compared.
    const std::vector<Case> cases = {
        {call_message("echo", {{"text", "labas"}, {"n", 2}}),
         {{"id", 1},
          {"ok", true},
          {"value", {{"window", "menu"}, {"args", {{"n", 2}, {"text", "labas"}}}}}}},
        {R"({"id":7,"cmd":"echo"})",
         {{"id", 7}, {"ok", true}, {"value", {{"window", "menu"}, {"args", json::object()}}}}},
        {call_message("fail"), {{"id", 1}, {"ok", false}, {"error", "nepavyko – ąčę"}}},
        {call_message("worker_resolve"),
         {{"id", 1}, {"ok", true}, {"value", json::array({1, "du", nullptr})}}},
        {call_message("worker_drop"),
         {{"id", 1}, {"ok", false}, {"error", "command worker_drop ended without an answer"}}},
        {call_message("twice"), {{"id", 1}, {"ok", true}, {"value", "first"}}},
        {call_message("bad_text"),
         {{"id", 1}, {"ok", true}, {"value", "\xef\xbf\xbd\xef\xbf\xbd"}}},
        {call_message("no_such_command"),
         {{"id", 1}, {"ok", false}, {"error", "unknown command: no_such_command"}}},
        // Malformed calls never reach the handler, but are still answered.
        {R"({"id":2,"cmd":5})",
         {{"id", 2}, {"ok", false}, {"error", "malformed message: no command name"}}},
        {R"({"id":3,"args":{}})",
         {{"id", 3}, {"ok", false}, {"error", "malformed message: no command name"}}},
        {R"({"id":4,"cmd":"echo","args":[1]})",
         {{"id", 4}, {"ok", false}, {"error", "command echo: the arguments must be an object"}}},
        {R"({"id":5,"cmd":"echo","args":null})",
         {{"id", 5}, {"ok", false}, {"error", "command echo: the arguments must be an object"}}},
        {R"({"id":6,"cmd":"echo","args":{"mode":"a","mode":"b"}})",
         {{"id", 6}, {"ok", false}, {"error", "command echo: repeated key \"mode\""}}},
        // Without a usable id no answer could be matched: nothing is sent.
        {"not json", "posted 0"},
        {"[1,2]", "posted 0"},
        {R"({"cmd":"echo"})", "posted 0"},
        {R"({"id":"1","cmd":"echo"})", "posted 0"},
        {R"({"id":1.5,"cmd":"echo"})", "posted 0"},
        {std::string(kDrag), "posted 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(call("menu", c.message), c.expected) << c.message;
}

TEST_F(WebView2ShellTest, WithoutAHandlerEveryCommandIsUnknown) {
    ASSERT_TRUE(shell_.create({"result", 470, 260, true}).ok());
    // The shell answers by itself when no handler is set, so the page's call still settles.
    EXPECT_EQ(call("result", call_message("get_settings")),
              (json{{"id", 1}, {"ok", false}, {"error", "unknown command: get_settings"}}));
}

TEST_F(WebView2ShellTest, ADragRequestIsNoCommand) {
    int calls = 0;
    shell_.set_command_handler([&](CommandCall, std::unique_ptr<CommandReply> reply) {
        ++calls;
        reply->resolve(true);
    });
    ASSERT_TRUE(shell_.create({"result", 470, 260, true}).ok());
    // A known starting place, so the check at the end would notice if the request had moved the
    // window.
    ASSERT_TRUE(shell_.move("result", Point{200, 150}).ok());
    // No button is down under the test, so no move starts either.
    EXPECT_EQ(call("result", std::string(kDrag)), json("posted 0"));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(shell_.outer_position("result"), (Point{200, 150}));
}

TEST_F(WebView2ShellTest, AReplyOutlivingItsWindowIsDroppedSafely) {
    std::unique_ptr<CommandReply> parked;
    shell_.set_command_handler(
        [&](CommandCall, std::unique_ptr<CommandReply> reply) { parked = std::move(reply); });
    ASSERT_TRUE(shell_.create({"result", 470, 260, true}).ok());
    // A shared copy, because the log is still needed after the window is destroyed and another is
    // made.
    auto old_page = pages_.at(shell_.window_handle("result"));
    // Sent directly, since the call helper expects the exchange to be finished when it returns and
    // this reply is held back.
    old_page->send(call_message("wait"));
    loop_.drain();
    ASSERT_NE(parked, nullptr);
    shell_.destroy("result");
    // Joined at once, so the late answer has been given before the loop is drained and any
    // delivery it queued gets its chance to run.
    std::thread([r = std::move(parked)] { r->resolve("too late"); }).join();
    loop_.drain();
    EXPECT_TRUE(old_page->posted.empty());

    // The shell carries on: the window can be made again and answers.
    shell_.set_command_handler(
        [](CommandCall, std::unique_ptr<CommandReply> reply) { reply->resolve(true); });
    ASSERT_TRUE(shell_.create({"result", 470, 260, true}).ok());
    EXPECT_EQ(call("result", call_message("x")), (json{{"id", 1}, {"ok", true}, {"value", true}}));
}

TEST_F(WebView2ShellTest, ACallMayCloseItsOwnWindowOrOutliveTheShell) {
    shell_.set_command_handler([&](CommandCall call, std::unique_ptr<CommandReply> reply) {
        // Destroys the window whose call is being handled, and the reply is used afterwards. The
        // reply therefore can't rely on the window or its page still being there.
        shell_.destroy(call.window);
        reply->resolve(true);
    });
    ASSERT_TRUE(shell_.create({"onboarding", 520, 640, false}).ok());
    auto onboarding = pages_.at(shell_.window_handle("onboarding"));
    onboarding->send(call_message("finish_onboarding"));
    EXPECT_TRUE(shell_.exists("onboarding"));  // not closed from inside the page's event
    loop_.drain();
    EXPECT_FALSE(shell_.exists("onboarding"));
    EXPECT_FALSE(onboarding->alive);
    EXPECT_TRUE(onboarding->posted.empty());

    // A call still queued when its shell goes is dropped, not run.
    int calls = 0;
    std::shared_ptr<PageLog> page_of_gone_shell;
    {
        // Shares the loop with the fixture's shell but ends with this block, while the loop lives
        // on with the call still queued. That queued work must not touch the shell once it is
        // gone.
        WebView2Shell other(loop_, factory());
        other.set_command_handler([&](CommandCall, std::unique_ptr<CommandReply>) { ++calls; });
        ASSERT_TRUE(other.create({"menu", 360, 420, true}).ok());
        page_of_gone_shell = pages_.at(other.window_handle("menu"));
        page_of_gone_shell->send(call_message("list_modes"));
    }
    loop_.drain();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(page_of_gone_shell->posted.empty());
}

TEST_F(WebView2ShellTest, AnEventReachesOnlyTheNamedWindow) {
    ASSERT_TRUE(shell_.create({"menu", 360, 420, true}).ok());
    ASSERT_TRUE(shell_.create({"result", 470, 260, true}).ok());
    shell_.emit("menu", "menu:open", nullptr);
    shell_.emit("result", "run:text",
                nlohmann::ordered_json{{"runId", 3}, {"text", "Labas \"pasauli\" </script>"}});
    // No window has this label, so the event is dropped and must not turn up in either of the
    // others.
    shell_.emit("settings", "menu:open", nullptr);

    ASSERT_EQ(page("menu").posted.size(), 1u);
    ASSERT_EQ(page("result").posted.size(), 1u);
    // Compared as exact text: a null payload is still written out and not left away.
    EXPECT_EQ(page("menu").posted[0], R"({"event":"menu:open","payload":null})");
    // Compared after parsing, so what counts is that quotes and a closing script tag arrive
    // unchanged, however they were escaped on the way.
    EXPECT_EQ(
        json::parse(page("result").posted[0]),
        json::parse(
            R"({"event":"run:text","payload":{"runId":3,"text":"Labas \"pasauli\" </script>"}})"));
}

// A popup's page hears that its window is out of sight from the start, and
// of every showing and hiding after that, however the window went.
TEST_F(WebView2ShellTest, PagesHearWhenTheirWindowGoesOutOfSightAndComesBack) {
    ASSERT_TRUE(shell_.create({"result", 470, 260, true}).ok());
    EXPECT_EQ(page("result").hidden, std::vector<bool>({true}));
    ASSERT_TRUE(shell_.show("result").ok());
    ASSERT_TRUE(shell_.hide("result").ok());
    ASSERT_TRUE(shell_.show("result").ok());
    SendMessageW(shell_.window_handle("result"), WM_CLOSE, 0, 0);  // Alt+F4 hides a popup
    EXPECT_EQ(page("result").hidden, std::vector<bool>({true, false, true, false, true}));

    ASSERT_TRUE(shell_.create({"settings", 680, 660, false}).ok());
    EXPECT_EQ(page("settings").hidden, std::vector<bool>({false}));
}

}  // namespace
}  // namespace pelkora
