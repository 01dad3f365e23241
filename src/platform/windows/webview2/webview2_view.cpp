/*
 * Hosts the view page in WebView2, whose runtime hands over its objects through callbacks some
 * time after they are asked for. A window gets its web view at once from the factory; calls on it
 * are recorded in a shared Page and passed on when the controller is there. Views made before the
 * environment exists wait in State, which opens them from created(); open() then asks for a
 * controller and configure() sets it up and navigates. If the browser process fails, restart()
 * sends the live views through the same path again. Page::closed and State::generation tell a late
 * callback that its answer is no longer wanted.
 */
#include "platform/windows/webview2/webview2_view.hpp"

#include <shlwapi.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/windows/webview2/view_origin.hpp"
#include "platform/windows/wide.hpp"

namespace pelkora {

namespace {

// Owns one reference to a COM object.
template <class T>
class Com {
public:
    Com() = default;
    // Takes over a reference the caller already holds and does not add one. A pointer that the
    // runtime merely lends to a callback therefore needs an AddRef before it is wrapped, as open()
    // and created() do; without it the destructor would release a reference that was not ours.
    explicit Com(T* adopted) : p_(adopted) {}
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    Com(Com&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Com& operator=(Com&& other) noexcept {
        // Without this check, moving an object onto itself would release the pointer and leave it
        // null.
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    ~Com() { reset(); }
    void reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }
    // For calls that return an interface through a pointer to a pointer. What was held is released
    // first, since the callee overwrites the slot without looking at it.
    T** out() {
        reset();
        return &p_;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// A completion or event handler whose one method calls `fn`.
template <class Interface, class... Args>
class Handler final : public Interface {
public:
    explicit Handler(std::function<void(Args...)> fn) : fn_(std::move(fn)) {}

    // Answers to IUnknown and to the one handler interface. A successful answer carries a new
    // reference, and a refused one sets the result to null, as COM callers expect.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(Interface))) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because the object, refs_ included, is gone after the
        // delete.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        try {
            fn_(args...);
        } catch (...) {
            // Nothing may unwind into the runtime.
        }
        return S_OK;
    }

private:
    std::function<void(Args...)> fn_;
    // Starts at one: the reference that handler() gives to its Com.
    std::atomic<ULONG> refs_{1};
};

// The caller names the interface and the parameter types of its Invoke; the lambda's type is
// deduced. The returned Com usually lives just to the end of the registering statement. From then
// on the runtime's own reference keeps the handler alive.
template <class Interface, class... Args, class F>
Com<Interface> handler(F fn) {
    return Com<Interface>(
        new Handler<Interface, Args...>(std::function<void(Args...)>(std::move(fn))));
}

// Editing and copying stay available (pasting a key into a field); page
// navigation, reload, printing and the inspector entries do not.
bool editing_item(std::string_view name) {
    // Names are matched exactly, so an item with a name not listed here, or one whose name could
    // not be read, is treated as not for editing.
    for (std::string_view kept : {"cut", "copy", "paste", "pasteAndMatchStyle", "selectAll"}) {
        if (name == kept) return true;
    }
    return false;
}

// Takes ownership of a string the runtime allocated with the COM task allocator: it is copied as
// narrow text and then freed. Null gives an empty string, so callers may pass the pointer on even
// after a getter that failed.
std::string take_string(LPWSTR text) {
    std::string result = text ? win::narrow(text) : std::string();
    CoTaskMemFree(text);
    return result;
}

// One view's controller and what it waits for until the runtime hands it over.
struct Page {
    HWND window = nullptr;
    std::string url;
    WebMessageHandler on_message;
    RECT bounds{};
    // Set by the first focus() and kept, so a controller that arrives later, after a restart as
    // well, is given the focus.
    bool wants_focus = false;
    bool closed = false;
    std::optional<double> scale;  // the controller's rasterization scale
    std::function<void()> scale_changed;
    bool loaded = false;
    std::function<void()> on_loaded;
    std::function<void(const std::wstring&)> title_changed;
    bool hidden = false;     // its window, as last heard
    bool suspended = false;  // asked to sleep since it was last woken
    Com<ICoreWebView2Controller> controller;
    Com<ICoreWebView2> web;

    // The flag goes up first, so that an event arriving during the teardown finds the page closed
    // and does nothing. May run twice: once when the view goes, and again from open() if the
    // controller was still on its way then.
    void close() {
        closed = true;
        web.reset();
        if (controller) controller->Close();
        controller.reset();
    }
};

// A loaded page out of sight asks the runtime for little memory and sleeps;
// shown, it wakes first and asks for what it needs. A page still loading is
// left alone: it is held back until it has loaded, and then put to sleep.
void apply_visibility(Page& page) {
    // Hiding or showing before this point just leaves page.hidden set; NavigationCompleted calls
    // here again once the page has loaded, and the latest value counts.
    if (!page.controller || !page.web || !page.loaded || page.closed) return;
    Com<ICoreWebView2_3> web3;
    Com<ICoreWebView2_19> web19;
    (void)page.web->QueryInterface(__uuidof(ICoreWebView2_3), reinterpret_cast<void**>(web3.out()));
    (void)page.web->QueryInterface(__uuidof(ICoreWebView2_19),
                                   reinterpret_cast<void**>(web19.out()));
    if (page.hidden) {
        // Already asked: hiding a hidden window again must not start a second suspend request.
        if (page.suspended) return;
        // Only a view that is not visible can be suspended.
        page.controller->put_IsVisible(FALSE);
        if (web19) web19->put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
        if (web3) {
            // Refused while the page is busy (a dialog, media): it stays awake, which costs only
            // memory.
            web3->TrySuspend(
                handler<ICoreWebView2TrySuspendCompletedHandler, HRESULT, BOOL>([](HRESULT, BOOL) {
                }).get());
        }
        // Set even if the runtime refuses to suspend or lacks the interface. The view has been
        // made invisible by now, and the branch below, which makes it visible again, runs only
        // when this flag is set.
        page.suspended = true;
        return;
    }
    if (!page.suspended) return;
    if (web3) web3->Resume();
    if (web19) web19->put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL);
    page.controller->put_IsVisible(TRUE);
    page.suspended = false;
}

}  // namespace

// Held through a shared_ptr by the environment object and by the factories it gave out. The
// callbacks of create() and created() take weak references from it, so an answer that comes after
// it is gone is dropped.
struct WebView2Environment::State : std::enable_shared_from_this<State> {
    AssetLookup assets;
    FailureNotice notice;
    WebView2EntryPoint entry = nullptr;
    std::wstring user_data_folder;
    // Null until created() succeeds and again while a restart is under way. The factory goes by
    // this to decide whether a new view is opened at once or waits.
    Com<ICoreWebView2Environment> environment;
    // An environment whose browser process failed, kept until the next one
    // fails: its event may still be running when it is replaced.
    Com<ICoreWebView2Environment> retired;
    // Lets restart() unregister from the environment it is about to retire.
    EventRegistrationToken exit_token{};
    bool told = false;        // of a failure, since the runtime last started
    unsigned generation = 0;  // how many times the browser process was started again
    std::vector<std::weak_ptr<Page>> waiting;
    std::vector<std::weak_ptr<Page>> pages;  // every view made, for a restart

    Result<void> create();
    void created(HRESULT result, ICoreWebView2Environment* environment);
    void restart();
    void tell(HRESULT result);
    void open(const std::shared_ptr<Page>& page);
    void configure(const std::shared_ptr<Page>& page);
    void serve(ICoreWebView2WebResourceRequestedEventArgs* args);
};

namespace {

// The window's side of a Page. State that must survive a missing controller (bounds, focus,
// hidden) is stored first and applied second, so the shell need not know whether the runtime has
// answered yet.
class WebView2View final : public WebView {
public:
    explicit WebView2View(std::shared_ptr<Page> page) : page_(std::move(page)) {}
    // A controller request may still hold the page, so destroying the view does not destroy the
    // page; the closed mark tells that request to discard its controller.
    ~WebView2View() override { page_->close(); }

    void set_bounds(const RECT& bounds) override {
        page_->bounds = bounds;
        if (page_->controller) page_->controller->put_Bounds(bounds);
    }
    void focus() override {
        page_->wants_focus = true;
        if (page_->controller)
            page_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
    // Not queued: a message posted before the web view exists, or during a restart, is dropped.
    void post_json(const std::string& json) override {
        if (page_->web) page_->web->PostWebMessageAsJson(win::widen(json).c_str());
    }
    // Empty until the controller first reports a scale; the shell then falls back on the monitor's
    // DPI.
    std::optional<double> rasterization_scale() const override { return page_->scale; }
    bool page_loaded() const override { return page_->loaded; }
    void on_page_loaded(std::function<void()> loaded) override {
        page_->on_loaded = std::move(loaded);
    }
    void window_moved() override {
        if (page_->controller) page_->controller->NotifyParentWindowPositionChanged();
    }
    void on_scale_change(std::function<void()> changed) override {
        page_->scale_changed = std::move(changed);
    }
    void set_hidden(bool hidden) override {
        page_->hidden = hidden;
        apply_visibility(*page_);
    }
    void on_title_change(std::function<void(const std::wstring&)> changed) override {
        page_->title_changed = std::move(changed);
    }

private:
    std::shared_ptr<Page> page_;
};

}  // namespace

// Needs a non-null environment. The callback holds the page strongly, so the page is still there
// to receive or turn away its controller even if the view has been destroyed meanwhile.
void WebView2Environment::State::open(const std::shared_ptr<Page>& page) {
    auto done = handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                        ICoreWebView2Controller*>(
        [this, page, generation = generation](HRESULT result, ICoreWebView2Controller* controller) {
            // Asked of a browser process that has failed since: the page
            // asks the new one.
            if (generation != this->generation) {
                if (SUCCEEDED(result) && controller) controller->Close();
                return;
            }
            if (FAILED(result) || !controller) {
                // The window stays empty; the user hears why.
                if (!page->closed) tell(FAILED(result) ? result : E_POINTER);
                return;
            }
            controller->AddRef();
            page->controller = Com<ICoreWebView2Controller>(controller);
            if (page->closed) {
                page->close();  // its window went while the runtime worked
                return;
            }
            configure(page);
        });
    environment->CreateCoreWebView2Controller(page->window, done.get());
}

// Settings, filter and event handlers go in before Navigate at the end, so that they cover the
// page's first load. Features of later interfaces are asked for through QueryInterface, and a
// runtime without one goes on without that feature.
void WebView2Environment::State::configure(const std::shared_ptr<Page>& page) {
    ICoreWebView2Controller* controller = page->controller.get();
    if (FAILED(controller->get_CoreWebView2(page->web.out())) || !page->web) return;
    ICoreWebView2* web = page->web.get();

    Com<ICoreWebView2Controller2> controller2;
    if (SUCCEEDED(controller->QueryInterface(__uuidof(ICoreWebView2Controller2),
                                             reinterpret_cast<void**>(controller2.out())))) {
        // Alpha 0 makes the web view's own background fully transparent, which the window's
        // transparency needs to show through.
        controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
    }
    Com<ICoreWebView2Settings> settings;
    if (SUCCEEDED(web->get_Settings(settings.out())) && settings) {
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
        settings->put_AreHostObjectsAllowed(FALSE);
        // Both directions depend on this: the page's messages to on_message and post_json's
        // messages to the page.
        settings->put_IsWebMessageEnabled(TRUE);
    }

    // Reload, print and find would act on the page behind the view's back;
    // the editing keys stay.
    Com<ICoreWebView2Settings3> settings3;
    if (settings &&
        SUCCEEDED(settings->QueryInterface(__uuidof(ICoreWebView2Settings3),
                                           reinterpret_cast<void**>(settings3.out())))) {
        settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    }
    // The windows have a fixed size: a pinch would only blur the page.
    Com<ICoreWebView2Settings5> settings5;
    if (settings &&
        SUCCEEDED(settings->QueryInterface(__uuidof(ICoreWebView2Settings5),
                                           reinterpret_cast<void**>(settings5.out())))) {
        settings5->put_IsPinchZoomEnabled(FALSE);
    }

    // The page owns the web view, which owns its handlers. A strong reference in a handler would
    // close that circle and keep them all alive.
    std::weak_ptr<Page> weak = page;
    // Overwritten by each registration below: these handlers are not removed singly, but stay as
    // long as the web view.
    EventRegistrationToken token{};
    // Every request of the page is answered here, so none reaches a network.
    const std::wstring filter = win::widen(kViewOrigin) + L"/*";
    web->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    web->add_WebResourceRequested(
        handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                ICoreWebView2WebResourceRequestedEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                serve(args);
            })
            .get(),
        &token);
    // Only the page's own addresses may load; nothing opens a new window.
    web->add_NavigationStarting(
        handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                ICoreWebView2NavigationStartingEventArgs*>(
            [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                LPWSTR uri = nullptr;
                args->get_Uri(&uri);
                if (!view_asset_path_of(take_string(uri))) args->put_Cancel(TRUE);
            })
            .get(),
        &token);
    web->add_NavigationCompleted(
        handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                ICoreWebView2NavigationCompletedEventArgs*>(
            [weak](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                const auto page = weak.lock();
                BOOL ok = FALSE;
                // A failed or cancelled navigation leaves the loaded flag as it was, so a popup
                // waiting for its first page stays hidden.
                if (!page || page->closed || FAILED(args->get_IsSuccess(&ok)) || !ok) return;
                page->loaded = true;
                page->suspended = false;                 // a new page, awake and visible
                // The order matters. The callback may show the window, which comes back through
                // set_hidden(false), so the flags must be right before it runs. Visibility is
                // applied afterwards, when page->hidden is current: a window just shown stays
                // awake, one still hidden is put to sleep.
                if (page->on_loaded) page->on_loaded();  // may show its window
                apply_visibility(*page);
            })
            .get(),
        &token);
    web->add_DocumentTitleChanged(
        handler<ICoreWebView2DocumentTitleChangedEventHandler, ICoreWebView2*,
                IUnknown*>([weak](ICoreWebView2* sender, IUnknown*) {
            const auto page = weak.lock();
            if (!page || page->closed || !page->title_changed) return;
            LPWSTR title = nullptr;
            if (FAILED(sender->get_DocumentTitle(&title))) return;
            // Copied before the runtime's string is freed, and handed over wide as the callback
            // expects. An empty title is passed on; the shell puts its own name in its place.
            const std::wstring text = title ? title : L"";
            CoTaskMemFree(title);
            page->title_changed(text);
        }).get(),
        &token);
    web->add_NewWindowRequested(
        handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                ICoreWebView2NewWindowRequestedEventArgs*>(
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                // Handled without supplying a window, the request opens nothing.
                args->put_Handled(TRUE);
            })
            .get(),
        &token);
    // A crashed page would leave an empty, invisible window behind.
    web->add_ProcessFailed(
        handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                ICoreWebView2ProcessFailedEventArgs*>(
            [](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) {
                COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                // Only the loss of the page's render process is mended by a reload. The end of the
                // browser process takes the web view with it and is dealt with in restart().
                if (SUCCEEDED(args->get_ProcessFailedKind(&kind)) &&
                    kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
                    sender->Reload();
                }
            })
            .get(),
        &token);
    Com<ICoreWebView2_11> web11;
    if (SUCCEEDED(web->QueryInterface(__uuidof(ICoreWebView2_11),
                                      reinterpret_cast<void**>(web11.out())))) {
        web11->add_ContextMenuRequested(
            handler<ICoreWebView2ContextMenuRequestedEventHandler, ICoreWebView2*,
                    ICoreWebView2ContextMenuRequestedEventArgs*>(
                [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
                    Com<ICoreWebView2ContextMenuItemCollection> items;
                    if (FAILED(args->get_MenuItems(items.out())) || !items) return;
                    UINT32 count = 0;
                    items->get_Count(&count);
                    // Runs from the end because removal shifts the items after it. With back, cut,
                    // copy and print, index 3 goes, 2 and 1 stay and 0 goes; the indexes still to
                    // come are unaffected, and two items remain.
                    for (UINT32 i = count; i-- > 0;) {
                        Com<ICoreWebView2ContextMenuItem> item;
                        LPWSTR name = nullptr;
                        if (SUCCEEDED(items->GetValueAtIndex(i, item.out())) && item) {
                            item->get_Name(&name);
                        }
                        if (!editing_item(take_string(name))) items->RemoveValueAtIndex(i);
                    }
                    items->get_Count(&count);
                    if (count == 0) args->put_Handled(TRUE);  // no menu at all
                })
                .get(),
            &token);
    }
    web->add_WebMessageReceived(
        handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                ICoreWebView2WebMessageReceivedEventArgs*>(
            [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                const auto page = weak.lock();
                if (!page || page->closed) return;
                LPWSTR source = nullptr;
                args->get_Source(&source);
                // Messages are taken from the view's own addresses only; a message from another
                // source is dropped before its text is read.
                if (!view_asset_path_of(take_string(source))) return;
                LPWSTR text = nullptr;
                // Fails for anything but a string, which no page of ours sends.
                if (FAILED(args->TryGetWebMessageAsString(&text))) return;
                page->on_message(take_string(text));
            })
            .get(),
        &token);

    // The page draws at the monitor's scale times the system's text size;
    // the window follows that, now and whenever it changes.
    Com<ICoreWebView2Controller3> controller3;
    if (SUCCEEDED(controller->QueryInterface(__uuidof(ICoreWebView2Controller3),
                                             reinterpret_cast<void**>(controller3.out())))) {
        // Stores the scale before telling the shell, which reads it back through
        // rasterization_scale() while resizing. A monitor at 150% with text size at 120% gives 1.5
        // x 1.2 = 1.8.
        const auto read_scale = [weak](ICoreWebView2Controller3* from) {
            const auto page = weak.lock();
            double scale = 0;
            if (!page || page->closed || FAILED(from->get_RasterizationScale(&scale))) return;
            page->scale = scale;
            if (page->scale_changed) page->scale_changed();
        };
        controller3->add_RasterizationScaleChanged(
            handler<ICoreWebView2RasterizationScaleChangedEventHandler, ICoreWebView2Controller*,
                    IUnknown*>([read_scale](ICoreWebView2Controller* sender, IUnknown*) {
                Com<ICoreWebView2Controller3> from;
                if (SUCCEEDED(sender->QueryInterface(__uuidof(ICoreWebView2Controller3),
                                                     reinterpret_cast<void**>(from.out()))))
                    read_scale(from.get());
            }).get(),
            &token);
        // The event reports changes only, so the starting value is read here once.
        read_scale(controller3.get());
    }
    // Catches up on what the window asked for before the controller existed; after a restart the
    // same stored values set up the new one.
    controller->put_Bounds(page->bounds);
    // Visible even if the window is hidden, which matches suspended being false. The page loads
    // first and is put to sleep when its navigation completes.
    controller->put_IsVisible(TRUE);
    if (page->wants_focus) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    web->Navigate(win::widen(page->url).c_str());
}

// Turns the lookup's answer into a response. A status other than 200 is sent with its reason and
// headers but no body. If the request cannot be read, no response is set.
void WebView2Environment::State::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    Com<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.out())) || !request) return;
    LPWSTR uri = nullptr;
    request->get_Uri(&uri);
    const ViewResponse answer = answer_view_request(take_string(uri), assets);
    Com<IStream> body;
    if (answer.status == 200) {
        // A copy: the stream may outlive the lookup's answer.
        body = Com<IStream>(
            SHCreateMemStream(answer.body.data(), static_cast<UINT>(answer.body.size())));
    }
    Com<ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(environment->CreateWebResourceResponse(
            body.get(), answer.status, win::widen(answer.reason).c_str(),
            win::widen(answer.headers).c_str(), response.out()))) {
        args->put_Response(response.get());
    }
}

std::wstring webview2_failure_text(HRESULT result) {
    // Room for "0x", eight hex digits and the terminator, 11 characters in all. E_FAIL, for
    // instance, is written 0x80004005.
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    return win::widen(
        "Pelkora negali parodyti savo langų: nepavyko paleisti Microsoft Edge WebView2 vykdymo "
        "aplinkos (klaida " +
        std::string(code) +
        ").\n\nPaleiskite Pelkorą iš naujo. Jei tai kartojasi, iš naujo įdiekite WebView2 "
        "vykdymo aplinką.");
}

// One notice per outage: if three waiting views fail in turn, the user is told once. The flag is
// set before the call, so a failure reported while the notice is still open adds no second one. A
// new environment clears it.
void WebView2Environment::State::tell(HRESULT result) {
    if (told || !notice) return;
    told = true;
    notice(webview2_failure_text(result));
}

// The returned result covers the request itself; whether the runtime really started is learnt
// later, in created(). Used for the first start and for restarts, with the entry point and folder
// that start() stored.
Result<void> WebView2Environment::State::create() {
    std::weak_ptr<State> weak = weak_from_this();
    auto done = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                        ICoreWebView2Environment*>(
        [weak](HRESULT result, ICoreWebView2Environment* environment) {
            if (const auto state = weak.lock()) state->created(result, environment);
        });
    return create_webview2_environment(entry, user_data_folder, done.get());
}

void WebView2Environment::State::created(HRESULT result, ICoreWebView2Environment* made) {
    if (FAILED(result) || !made) {
        // The views wait on, empty; the user hears why.
        tell(FAILED(result) ? result : E_POINTER);
        return;
    }
    made->AddRef();
    // Stored before any waiting page is opened, because open() uses it. Views made from now on
    // skip the waiting list.
    environment = Com<ICoreWebView2Environment>(made);
    told = false;
    Com<ICoreWebView2Environment5> environment5;
    if (SUCCEEDED(made->QueryInterface(__uuidof(ICoreWebView2Environment5),
                                       reinterpret_cast<void**>(environment5.out())))) {
        std::weak_ptr<State> weak = weak_from_this();
        environment5->add_BrowserProcessExited(
            handler<ICoreWebView2BrowserProcessExitedEventHandler, ICoreWebView2Environment*,
                    ICoreWebView2BrowserProcessExitedEventArgs*>(
                [weak](ICoreWebView2Environment*,
                       ICoreWebView2BrowserProcessExitedEventArgs* args) {
                    COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind{};
                    // A normal exit follows the last view's closing.
                    if (FAILED(args->get_BrowserProcessExitKind(&kind)) ||
                        kind != COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED)
                        return;
                    if (const auto state = weak.lock()) state->restart();
                })
                .get(),
            &exit_token);
    }
    // Moved out first, so the list is empty before any page is opened and the loop runs over a
    // vector that nothing else changes.
    std::vector<std::weak_ptr<Page>> ready = std::move(waiting);
    for (const auto& entry : ready) {
        if (const auto page = entry.lock(); page && !page->closed) open(page);
    }
}

// Every page went with the browser process: each live view waits for a new
// environment and gets a new controller from it.
void WebView2Environment::State::restart() {
    // Null means that a restart is already waiting for its environment; a second one would ask for
    // another.
    if (!environment) return;
    Com<ICoreWebView2Environment5> environment5;
    if (SUCCEEDED(environment->QueryInterface(__uuidof(ICoreWebView2Environment5),
                                              reinterpret_cast<void**>(environment5.out()))))
        environment5->remove_BrowserProcessExited(exit_token);
    retired = std::move(environment);
    ++generation;
    // Rebuilt below from pages, which lists the live views, so that no view stands in it twice and
    // gets two controllers.
    waiting.clear();
    std::erase_if(pages, [](const std::weak_ptr<Page>& p) { return p.expired(); });
    for (const auto& entry : pages) {
        const auto page = entry.lock();
        if (!page || page->closed) continue;
        // Not Page::close(), which would mark the page closed for good. The loaded flag is cleared
        // so that a popup asked to show meanwhile waits for its page again, while url, bounds and
        // callbacks stay for the next configure().
        page->web.reset();
        page->loaded = false;
        page->suspended = false;
        if (page->controller) page->controller->Close();
        page->controller.reset();
        waiting.push_back(page);
    }
    // The error here carries no HRESULT, so the notice shows the general one.
    if (auto started = create(); !started) tell(E_FAIL);
}

WebView2Environment::WebView2Environment(AssetLookup assets, FailureNotice notice)
    : state_(std::make_shared<State>()) {
    state_->assets = std::move(assets);
    state_->notice = std::move(notice);
}

WebView2Environment::~WebView2Environment() = default;

Result<void> WebView2Environment::start(WebView2EntryPoint entry,
                                        const std::wstring& user_data_folder) {
    // Kept because restart() has to start the runtime again without the caller.
    state_->entry = entry;
    state_->user_data_folder = user_data_folder;
    return state_->create();
}

WebViewFactory WebView2Environment::factory() {
    // The factory shares the state, so it keeps working, and keeps the state alive, after the
    // WebView2Environment itself is destroyed. It returns a view without waiting for the runtime.
    return [state = state_](HWND window, const std::string& url, WebMessageHandler on_message) {
        auto page = std::make_shared<Page>();
        page->window = window;
        page->url = url;
        page->on_message = std::move(on_message);
        std::erase_if(state->pages, [](const std::weak_ptr<Page>& p) { return p.expired(); });
        state->pages.push_back(page);
        if (state->environment) {
            state->open(page);
        } else {
            state->waiting.push_back(page);
        }
        // The page is moved away here, so it has to be listed and opened or queued before this.
        return std::unique_ptr<WebView>(std::make_unique<WebView2View>(std::move(page)));
    };
}

// Finds, loads and starts the runtime, stopping at the first step that fails. A missing runtime
// still returns an error after the download has been offered: the views cannot be shown in this
// run on the strength of the offer.
Result<void> start_webview2(WebView2Environment& environment, RuntimeProbe& probe,
                            YesNoPrompt& prompt, UrlOpener& urls,
                            const std::wstring& user_data_folder) {
    const auto runtime = find_webview2_runtime(probe);
    if (!runtime) {
        offer_webview2_download(prompt, urls);
        return fail("the WebView2 runtime is not installed");
    }
    auto entry = load_webview2_runtime(*runtime);
    if (!entry) return fail(std::move(entry).error());
    return environment.start(*entry, user_data_folder);
}

}  // namespace pelkora
