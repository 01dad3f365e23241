// How the views share one WebView2 environment, against a stand-in for the
// runtime's entry point, environment and controllers: the real runtime does
// not run under Wine.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/webview2/webview2_view.hpp"
#include "windows/stand_in_web_view.hpp"

namespace pelkora {
namespace {

// IUnknown for objects that live on the test's stack.
template <class Interface>
class StackObject : public Interface {
public:
    // COM asks for a null result beside a failure, so a caller that looks only at the pointer is
    // not misled.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Nothing is counted and nothing deletes itself: the two numbers only look like a live
    // object's. The test has to keep the object alive for as long as anyone may call it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// Records what a view does to its controller, so that a test can read it back. The members a test
// sets, `page` and `log`, have to be filled in before the controller is handed over by
// FakeEnvironment::complete.
class FakeController final : public StackObject<ICoreWebView2Controller> {
public:
    // In order of arrival. Tests look at the last one, since bounds kept from before the
    // controller existed may come first.
    std::vector<RECT> bounds;
    int focused = 0;
    int closed = 0;
    int asked_for_web_view = 0;
    // Cast straight back to ICoreWebView2*, so it has to hold exactly that interface pointer.
    void* page = nullptr;                 // handed out when set (a stand-in page)
    // Sharing one log with the page puts the calls on both objects into a single order, which is
    // what the sleep and wake test compares.
    test::StandInPageLog* log = nullptr;  // visibility changes, beside the page's calls

    HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
        bounds.push_back(r);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
        ++focused;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        ++closed;
        return S_OK;
    }
    // Without a page the view goes no further than asking for it.
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        // Counted before the check for a page, so a test can tell that the view got this far even
        // when it is then refused.
        ++asked_for_web_view;
        *out = static_cast<ICoreWebView2*>(page);
        // On success the caller gets a reference of its own, which it gives back with Release.
        if (!page) return E_FAIL;
        (*out)->AddRef();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        if (log) log->calls.push_back(visible ? "IsVisible true" : "IsVisible false");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                    EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                                     EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*,
                                           EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*,
                                            EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
        ICoreWebView2AcceleratorKeyPressedEventHandler*, EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return E_NOTIMPL; }
};

// A controller asked for and not yet delivered. `done` holds a reference, taken when the request
// was noted and given back by FakeEnvironment::complete.
struct ControllerRequest {
    HWND window;
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done;
};

// Needs to live only for the length of the Invoke call it is passed to, so it can sit on the stack
// of FakeEnvironment::exit.
class FakeExitArgs final : public StackObject<ICoreWebView2BrowserProcessExitedEventArgs> {
public:
    explicit FakeExitArgs(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE
    get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* out) override {
        *out = kind_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* out) override {
        *out = 4321;
        return S_OK;
    }

private:
    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind_;
};

// Plays the runtime after its start. Controller requests pile up in `requests` until the test
// answers them by index, so it can close a view or change its state between question and answer.
// Version 5 of the interface is used because it is the one that reports the end of the browser
// process.
class FakeEnvironment final : public StackObject<ICoreWebView2Environment5> {
public:
    std::vector<ControllerRequest> requests;
    // Holds a reference while set. There is room for one handler, and null means that nobody is
    // listening.
    ICoreWebView2BrowserProcessExitedEventHandler* on_exit = nullptr;

    // The environment arrives through the plain ICoreWebView2Environment interface, so this
    // override is what lets its receiver reach version 5 and the exit event. The base class would
    // refuse every interface.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        // Both interfaces lie on one line of inheritance, so the same pointer answers for either.
        if (IsEqualIID(riid, __uuidof(ICoreWebView2Environment5)) ||
            IsEqualIID(riid, __uuidof(ICoreWebView2Environment))) {
            *out = static_cast<ICoreWebView2Environment5*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The browser process ends, as the runtime reports it.
    void exit(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind) {
        // A failed ASSERT leaves only this function, not the test that called it; it is here to
        // keep the call below off a null handler.
        ASSERT_NE(on_exit, nullptr);
        FakeExitArgs args(kind);
        // The handler may unregister itself during this call, which clears `on_exit`, so the
        // member is not read again afterwards.
        on_exit->Invoke(this, &args);
    }
    HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(
        ICoreWebView2BrowserProcessExitedEventHandler* h, EventRegistrationToken* token) override {
        // The new handler is taken before the old one is let go, so registering the same handler
        // twice cannot free it in between.
        h->AddRef();
        if (on_exit) on_exit->Release();
        on_exit = h;
        token->value = 1;
        return S_OK;
    }
    // With one handler at most, the token is not needed to find it. Clearing the pointer lets a
    // test see that the environment is no longer listened to.
    HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken) override {
        if (on_exit) on_exit->Release();
        on_exit = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR, LPCWSTR, IStream*, LPCWSTR,
                                                       ICoreWebView2WebResourceRequest**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(
        HWND, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo(ICoreWebView2PointerInfo**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND, IUnknown**) override {
        return E_NOTIMPL;
    }

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND window, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
        // The caller may drop its own reference as soon as this returns, while the answer comes
        // later; without this one `done` could be gone by then.
        done->AddRef();
        requests.push_back({window, done});
        return S_OK;
    }
    // Answers a request as the runtime would, later, on the window's thread.
    void complete(std::size_t i, HRESULT result, ICoreWebView2Controller* controller) {
        // Call this once for each request: the Release below pairs with the one AddRef made when
        // it was noted. The entry is looked up afresh after Invoke, because a handler that asks
        // for another controller can make the vector move. Entries are not removed, so indices
        // stay valid.
        requests.at(i).done->Invoke(result, controller);
        requests.at(i).done->Release();
    }

    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(
        IStream*, int, LPCWSTR, LPCWSTR, ICoreWebView2WebResourceResponse**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
        ICoreWebView2NewBrowserVersionAvailableEventHandler*, EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override {
        return E_NOTIMPL;
    }
};

// What the runtime's entry point was called with. A plain function pointer
// cannot carry state, so the one call of a test lands here.
struct EntryCall {
    int calls = 0;
    bool check_running_instance = false;
    // Starts at a value the test does not expect, so a call that failed to arrive cannot pass for
    // one that asked for kind 0.
    int runtime_kind = -1;
    std::wstring user_data_folder;
    IUnknown* options = nullptr;
    // Holds a reference. The test calls Invoke on it to play the runtime's later answer.
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done = nullptr;
    // What the entry point returns. It has to be set before start, because fake_entry reads it
    // during the call.
    HRESULT answer = S_OK;
};
EntryCall entry_call;

HRESULT STDMETHODCALLTYPE
fake_entry(bool check, int kind, PCWSTR folder, IUnknown* options,
           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    ++entry_call.calls;
    if (entry_call.done) entry_call.done->Release();  // a start before this one
    entry_call.done = nullptr;
    entry_call.check_running_instance = check;
    entry_call.runtime_kind = kind;
    // A std::wstring cannot be made from a null pointer, so a missing folder is noted as an empty
    // one.
    entry_call.user_data_folder = folder ? folder : L"";
    entry_call.options = options;
    // A refused start gets no later answer, so the handler is kept only on S_OK and `done` stays
    // null otherwise.
    if (entry_call.answer == S_OK) {
        done->AddRef();
        entry_call.done = done;
    }
    return entry_call.answer;
}

// Every test follows the same path: start hands the environment's handler to fake_entry, Invoke on
// entry_call.done delivers an environment, the views then leave their requests in it, and complete
// answers each one. The test drives all these steps by hand, so nothing happens between two lines
// that it did not ask for.
class WebView2EnvironmentTest : public ::testing::Test {
protected:
    // Overwriting drops a kept handler without a Release, so this relies on TearDown having
    // released the one from the test before.
    void SetUp() override { entry_call = EntryCall{}; }
    void TearDown() override {
        if (entry_call.done) entry_call.done->Release();
    }

    // No window is made. The number is only cast to a handle, so that a request can be matched to
    // the view that made it.
    std::unique_ptr<WebView> view(int window) {
        return views_(reinterpret_cast<HWND>(static_cast<INT_PTR>(window)),
                      "https://pelkora.localhost/index.html?view=menu", [](const std::string&) {});
    }
    static HWND hwnd(int window) { return reinterpret_cast<HWND>(static_cast<INT_PTR>(window)); }

    // Declared before `environment_`, whose callback writes here, so it is destroyed after it.
    std::vector<std::wstring> told_;
    WebView2Environment environment_{[](std::string_view) { return std::nullopt; },
                                     [this](const std::wstring& text) { told_.push_back(text); }};
    // Made from `environment_`, so it has to be declared after it.
    WebViewFactory views_ = environment_.factory();
    FakeEnvironment runtime_;
};

TEST_F(WebView2EnvironmentTest, ViewsWaitForTheOneEnvironmentAndThenAskForTheirControllers) {
    ASSERT_TRUE(environment_.start(&fake_entry, L"C:\\data\\WebView2").ok());
    EXPECT_EQ(entry_call.calls, 1);
    EXPECT_TRUE(entry_call.check_running_instance);
    EXPECT_EQ(entry_call.runtime_kind, 0);  // the installed runtime
    EXPECT_EQ(entry_call.user_data_folder, L"C:\\data\\WebView2");
    EXPECT_EQ(entry_call.options, nullptr);

    // The middle view goes before the environment arrives. It must leave no request behind, and
    // the other two must keep the order in which they were made.
    auto first = view(11);
    auto gone = view(12);
    auto second = view(13);
    gone.reset();
    EXPECT_TRUE(runtime_.requests.empty());

    // The runtime's answer, delivered by hand: both waiting views ask for their controllers before
    // this call returns.
    entry_call.done->Invoke(S_OK, &runtime_);
    ASSERT_EQ(runtime_.requests.size(), 2u);
    EXPECT_EQ(runtime_.requests[0].window, hwnd(11));
    EXPECT_EQ(runtime_.requests[1].window, hwnd(13));

    // Once the environment is there, a new view asks at once.
    auto third = view(14);
    ASSERT_EQ(runtime_.requests.size(), 3u);
    EXPECT_EQ(runtime_.requests[2].window, hwnd(14));
    // Answers what is still open, so that the reference each request holds on its handler is given
    // back.
    for (std::size_t i = 0; i < runtime_.requests.size(); ++i)
        runtime_.complete(i, E_ABORT, nullptr);
}

TEST_F(WebView2EnvironmentTest, AControllerIsKeptByALiveViewAndClosedWithIt) {
    ASSERT_TRUE(environment_.start(&fake_entry, L"C:\\data").ok());
    entry_call.done->Invoke(S_OK, &runtime_);
    auto live = view(21);
    auto late = view(22);
    auto failed = view(23);
    live->set_bounds(RECT{0, 0, 470, 260});  // before the controller: kept for it
    // There is nothing to focus yet. The count checked below ends at 1 although focus is asked for
    // twice.
    live->focus();

    FakeController live_controller;
    FakeController late_controller;
    runtime_.complete(0, S_OK, &live_controller);
    // Closed between the request and its answer. The handler still runs and receives a controller
    // that no view owns any more.
    late.reset();
    runtime_.complete(1, S_OK, &late_controller);
    runtime_.complete(2, E_FAIL, nullptr);

    // The view whose window went while the runtime worked closes its controller.
    EXPECT_EQ(late_controller.closed, 1);
    EXPECT_EQ(late_controller.asked_for_web_view, 0);
    // The live one goes on to its page, and later calls reach the controller.
    EXPECT_EQ(live_controller.closed, 0);
    // This controller has no page to give, yet the view keeps it: the bounds and focus below still
    // arrive.
    EXPECT_EQ(live_controller.asked_for_web_view, 1);
    live->set_bounds(RECT{0, 0, 470, 884});
    live->focus();
    // Calling back() on an empty vector is undefined, so this check has to stop the test first.
    ASSERT_FALSE(live_controller.bounds.empty());
    EXPECT_EQ(live_controller.bounds.back().bottom, 884);
    EXPECT_EQ(live_controller.focused, 1);
    // A view without a controller takes calls without effect.
    failed->set_bounds(RECT{0, 0, 1, 1});
    failed->focus();
    failed->post_json("{}");
    live->post_json("{}");  // no page yet: dropped

    live.reset();
    EXPECT_EQ(live_controller.closed, 1);
}

TEST_F(WebView2EnvironmentTest, ARuntimeThatRefusesToStartIsAClearFailure) {
    // The refusal is returned by the entry point itself, so it shows in the result of start and
    // not through a callback.
    entry_call.answer = E_ACCESSDENIED;
    const auto started = environment_.start(&fake_entry, L"C:\\data");
    ASSERT_FALSE(started.ok());
    EXPECT_NE(started.error().message.find("refused to start"), std::string::npos);

    // An environment that fails later leaves the views waiting, untouched.
    WebView2Environment other([](std::string_view) { return std::nullopt; });
    // Puts `answer` back to S_OK for the second start. The refused one kept no handler, so nothing
    // is lost by overwriting.
    entry_call = EntryCall{};
    ASSERT_TRUE(other.start(&fake_entry, L"C:\\data").ok());
    auto waiting = other.factory()(hwnd(31), "https://pelkora.localhost/index.html",
                                   [](const std::string&) {});
    // start has already reported success, so this failure can reach the program only through the
    // handler, here with no environment at all.
    entry_call.done->Invoke(E_FAIL, nullptr);
    EXPECT_TRUE(runtime_.requests.empty());
    waiting->set_bounds(RECT{0, 0, 10, 10});
}

// A runtime that cannot start, or cannot make a view, leaves windows that
// would stay empty for ever: the user is told, once for each start.
TEST_F(WebView2EnvironmentTest, AFailedStartOrViewIsToldToTheUserOnce) {
    ASSERT_TRUE(environment_.start(&fake_entry, L"C:\\data").ok());
    auto waiting = view(51);
    entry_call.done->Invoke(E_FAIL, nullptr);
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_NE(told_[0].find(L"WebView2"), std::wstring::npos);
    // The code of E_FAIL in hexadecimal, as the notice shows it.
    EXPECT_NE(told_[0].find(L"0x80004005"), std::wstring::npos);
    EXPECT_NE(told_[0].find(L"Pelkora negali parodyti savo langų"), std::wstring::npos);

    // A second environment with its own start, so it has a notice of its own to give. `told_`
    // already holds the first one, hence the size of 2 below.
    WebView2Environment other([](std::string_view) { return std::nullopt; },
                              [this](const std::wstring& text) { told_.push_back(text); });
    ASSERT_TRUE(other.start(&fake_entry, L"C:\\data").ok());
    // This is the handler of `other`: fake_entry released the first environment's handler when the
    // second start came in.
    entry_call.done->Invoke(S_OK, &runtime_);
    auto a = other.factory()(hwnd(52), "https://pelkora.localhost/index.html",
                             [](const std::string&) {});
    auto b = other.factory()(hwnd(53), "https://pelkora.localhost/index.html",
                             [](const std::string&) {});
    runtime_.complete(0, E_FAIL, nullptr);
    // A different code from the first failure, so the check below also shows that the one notice
    // belongs to the view that failed first.
    runtime_.complete(1, E_OUTOFMEMORY, nullptr);
    ASSERT_EQ(told_.size(), 2u) << "one notice for the two views";
    EXPECT_NE(told_[1].find(L"0x80004005"), std::wstring::npos);
}

// The browser process failing takes every page with it: the runtime is
// started again, and each live view gets a working page from it.
TEST_F(WebView2EnvironmentTest, ABrowserProcessThatFailedIsStartedAgainWithItsViews) {
    ASSERT_TRUE(environment_.start(&fake_entry, L"C:\\data").ok());
    entry_call.done->Invoke(S_OK, &runtime_);
    auto popup = view(61);
    auto gone = view(62);
    FakeController first;
    runtime_.complete(0, S_OK, &first);
    gone.reset();
    // A failed answer for a view that is already gone concerns nobody: `told_` is still empty at
    // the end of the test.
    runtime_.complete(1, E_ABORT, nullptr);
    ASSERT_EQ(first.asked_for_web_view, 1);

    // A normal exit (after the last view closed) starts nothing.
    runtime_.exit(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL);
    EXPECT_EQ(entry_call.calls, 1);

    runtime_.exit(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED);
    // The new start happens inside the exit event, with the folder remembered from the first one,
    // so the test has no need to call start again.
    EXPECT_EQ(entry_call.calls, 2);
    EXPECT_EQ(entry_call.user_data_folder, L"C:\\data");
    EXPECT_EQ(first.closed, 1);
    EXPECT_EQ(runtime_.on_exit, nullptr) << "the old environment is no longer heard";

    // Outlives the environment that holds it.
    auto& again = *new FakeEnvironment;
    // `done` is now the handler from the second start; fake_entry released the earlier one.
    entry_call.done->Invoke(S_OK, &again);
    ASSERT_EQ(again.requests.size(), 1u) << "only the live view asks again";
    EXPECT_EQ(again.requests[0].window, hwnd(61));
    FakeController second;
    again.complete(0, S_OK, &second);
    EXPECT_EQ(second.asked_for_web_view, 1);
    // The caller goes on using the same view object: its calls now land on the new controller.
    popup->set_bounds(RECT{0, 0, 470, 260});
    ASSERT_FALSE(second.bounds.empty());
    EXPECT_EQ(second.bounds.back().right, 470);
    // A restart that works is no failure to the user, so no notice is given.
    EXPECT_TRUE(told_.empty());
    popup.reset();
    EXPECT_EQ(second.closed, 1);
}

// A hidden view's page asks for little memory and sleeps once it has loaded
// (a page still loading is left to load); shown, it wakes before it is seen.
TEST_F(WebView2EnvironmentTest, AHiddenPageSleepsOnLittleMemoryOnceLoadedAndWakesBeforeItIsShown) {
    using ::testing::ElementsAre;
    ASSERT_TRUE(environment_.start(&fake_entry, L"C:\\data").ok());
    entry_call.done->Invoke(S_OK, &runtime_);
    auto popup = view(71);
    // There is no controller yet, so the view has to remember this and act on it later.
    popup->set_hidden(true);  // made hidden, before the runtime answers
    auto shown = view(72);

    test::StandInPageLog popup_log;
    test::StandInPageLog shown_log;
    FakeController popup_controller;
    FakeController shown_controller;
    popup_controller.page = test::stand_in_page(popup_log);
    popup_controller.log = &popup_log;
    shown_controller.page = test::stand_in_page(shown_log);
    shown_controller.log = &shown_log;
    runtime_.complete(0, S_OK, &popup_controller);
    runtime_.complete(1, S_OK, &shown_controller);
    // Though hidden, the controller is made visible and the page is sent on its way, and nothing
    // about sleeping is asked before the load ends.
    EXPECT_THAT(popup_log.calls, ElementsAre("IsVisible true", "Navigate"));

    test::finish_stand_in_navigation(popup_controller.page);
    test::finish_stand_in_navigation(shown_controller.page);
    // Order matters here: WebView2 refuses TrySuspend while the controller is still visible, so
    // visibility goes first. The page that was not hidden gets no further calls.
    EXPECT_THAT(popup_log.calls, ElementsAre("IsVisible true", "Navigate", "IsVisible false",
                                             "MemoryUsageTargetLevel low", "TrySuspend"));
    EXPECT_THAT(shown_log.calls, ElementsAre("IsVisible true", "Navigate"));

    // Emptied so that the next comparison sees only the calls made from here on. Of the three that
    // follow, only the change from hidden to shown may leave a trace.
    popup_log.calls.clear();
    popup->set_hidden(true);  // asleep already
    popup->set_hidden(false);
    popup->set_hidden(false);
    EXPECT_THAT(popup_log.calls,
                ElementsAre("Resume", "MemoryUsageTargetLevel normal", "IsVisible true"));
    popup_log.calls.clear();
    // The page has loaded by now, so it goes to sleep at once, without waiting for a navigation to
    // finish.
    popup->set_hidden(true);
    EXPECT_THAT(popup_log.calls,
                ElementsAre("IsVisible false", "MemoryUsageTargetLevel low", "TrySuspend"));

    // The views go first, because they use the pages; only then does the test give up its own hold
    // on them.
    popup.reset();
    shown.reset();
    test::release_stand_in_page(popup_controller.page);
    test::release_stand_in_page(shown_controller.page);
}

// The window's name follows the page's title, as the runtime reports each change.
TEST_F(WebView2EnvironmentTest, ThePagesTitleReachesItsWindowOnEveryChange) {
    ASSERT_TRUE(environment_.start(&fake_entry, L"C:\\data").ok());
    entry_call.done->Invoke(S_OK, &runtime_);
    auto shown = view(81);
    std::vector<std::wstring> titles;
    // Set before there is a page, so the view has to keep the callback until its controller
    // arrives.
    shown->on_title_change([&titles](const std::wstring& title) { titles.push_back(title); });

    test::StandInPageLog log;
    FakeController controller;
    controller.page = test::stand_in_page(log);
    controller.log = &log;
    runtime_.complete(0, S_OK, &controller);
    test::set_stand_in_title(controller.page, L"Santrauka – Pelkora");
    test::set_stand_in_title(controller.page, L"");
    EXPECT_EQ(titles, (std::vector<std::wstring>{L"Santrauka – Pelkora", L""}));

    shown.reset();  // a closed page tells no one
    // The test still holds the page, so it can change its title after the view has gone. A
    // callback still connected would add a third entry.
    test::set_stand_in_title(controller.page, L"Vėliau");
    EXPECT_EQ(titles.size(), 2u);
    test::release_stand_in_page(controller.page);
}

}  // namespace
}  // namespace pelkora
