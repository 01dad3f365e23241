// Through the SDK's C view of its interfaces: a table whose slots are named,
// left empty where no view calls.
#define CINTERFACE
#define COBJMACROS
#include <windows.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunknown-pragmas"
#include "WebView2.h"
#pragma GCC diagnostic pop

#include "windows/stand_in_web_view.hpp"

#include <cstring>
#include <string>

namespace pelkora::test {
namespace {

// Acts as a COM page object built by hand: a struct that starts with an interface pointer, a table
// of plain functions behind it, and a reference count. A view's calls arrive through the table,
// and the functions get back to the page by casting the interface pointer. Some calls are written
// to the log, and two event handlers are kept. The test fires those handlers itself through the
// functions at the end, so nothing loads or changes title until it says so.
struct Page {
    ICoreWebView2_19 web;  // first: the page is its interface pointer
    ICoreWebView2NavigationCompletedEventArgs args;
    // Starts at one for whoever created the page. A successful query makes it 2, the matching
    // release 1, and release_stand_in_page then brings it to 0 and frees the page.
    LONG refs = 1;
    // Borrowed, never freed here.
    StandInPageLog* log = nullptr;
    // Both handlers are counted references owned by the page, null until a view registers one.
    ICoreWebView2NavigationCompletedEventHandler* on_completed = nullptr;
    ICoreWebView2DocumentTitleChangedEventHandler* on_title = nullptr;
    std::wstring title;
};

Page* of(ICoreWebView2_19* web) {
    // Valid only because web is the first member, so both share one address. A member placed
    // before it would break every function below.
    return reinterpret_cast<Page*>(web);
}

// Every interface up to the newest is the same table.
bool one_of_ours(REFIID riid) {
    for (const IID* iid : {&IID_IUnknown,         &IID_ICoreWebView2,    &IID_ICoreWebView2_2,
                           &IID_ICoreWebView2_3,  &IID_ICoreWebView2_4,  &IID_ICoreWebView2_5,
                           &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,
                           &IID_ICoreWebView2_9,  &IID_ICoreWebView2_10, &IID_ICoreWebView2_11,
                           &IID_ICoreWebView2_12, &IID_ICoreWebView2_13, &IID_ICoreWebView2_14,
                           &IID_ICoreWebView2_15, &IID_ICoreWebView2_16, &IID_ICoreWebView2_17,
                           &IID_ICoreWebView2_18, &IID_ICoreWebView2_19})
        if (IsEqualIID(riid, *iid)) return true;
    return false;
}

HRESULT STDMETHODCALLTYPE query(ICoreWebView2_19* self, REFIID riid, void** out) {
    // An unknown interface leaves a null pointer and takes no reference, so the caller has nothing
    // to release.
    if (!one_of_ours(riid)) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The pointer handed out carries its own reference, which the caller must release.
    InterlockedIncrement(&of(self)->refs);
    *out = self;
    return S_OK;
}
ULONG STDMETHODCALLTYPE add_ref(ICoreWebView2_19* self) {
    return InterlockedIncrement(&of(self)->refs);
}
ULONG STDMETHODCALLTYPE release(ICoreWebView2_19* self) {
    Page* page = of(self);
    // The count is kept in a local because the page may be deleted before the return.
    const LONG left = InterlockedDecrement(&page->refs);
    if (left == 0) {
        if (page->on_completed)
            ICoreWebView2NavigationCompletedEventHandler_Release(page->on_completed);
        if (page->on_title) ICoreWebView2DocumentTitleChangedEventHandler_Release(page->on_title);
        delete page;
    }
    return left;
}

HRESULT STDMETHODCALLTYPE no_settings(ICoreWebView2_19*, ICoreWebView2Settings** out) {
    *out = nullptr;
    // The view gets no settings object and has to carry on without one.
    return E_NOTIMPL;
}
HRESULT STDMETHODCALLTYPE navigate(ICoreWebView2_19* self, LPCWSTR) {
    // Only notes the call; completion is raised separately by finish_stand_in_navigation.
    of(self)->log->calls.push_back("Navigate");
    return S_OK;
}
HRESULT STDMETHODCALLTYPE filter(ICoreWebView2_19*, LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) {
    return S_OK;
}
// Handlers the view registers and the test never raises.
template <class Handler>
HRESULT STDMETHODCALLTYPE ignored(ICoreWebView2_19*, Handler*, EventRegistrationToken* token) {
    // The handler is neither kept nor referenced. The tokens just need a value: 1 here, 2 and 3
    // for the handlers that are kept.
    token->value = 1;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE on_completed(ICoreWebView2_19* self,
                                       ICoreWebView2NavigationCompletedEventHandler* h,
                                       EventRegistrationToken* token) {
    // The new handler is referenced before the old one is released, so registering the same one
    // twice cannot destroy it in between. There is one place, so a later handler replaces the
    // earlier.
    ICoreWebView2NavigationCompletedEventHandler_AddRef(h);
    if (of(self)->on_completed)
        ICoreWebView2NavigationCompletedEventHandler_Release(of(self)->on_completed);
    of(self)->on_completed = h;
    token->value = 2;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE on_title(ICoreWebView2_19* self,
                                   ICoreWebView2DocumentTitleChangedEventHandler* h,
                                   EventRegistrationToken* token) {
    // Same order as for on_completed, and again one handler at a time.
    ICoreWebView2DocumentTitleChangedEventHandler_AddRef(h);
    if (of(self)->on_title)
        ICoreWebView2DocumentTitleChangedEventHandler_Release(of(self)->on_title);
    of(self)->on_title = h;
    token->value = 3;
    return S_OK;
}
// As the runtime hands it out: a copy the caller frees with CoTaskMemFree.
HRESULT STDMETHODCALLTYPE document_title(ICoreWebView2_19* self, LPWSTR* out) {
    const std::wstring& title = of(self)->title;
    // Counts the terminating zero too: a title of 3 characters needs 4 wide ones, 8 bytes on
    // Windows.
    const std::size_t bytes = (title.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*out) return E_OUTOFMEMORY;
    std::memcpy(*out, title.c_str(), bytes);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE try_suspend(ICoreWebView2_19* self,
                                      ICoreWebView2TrySuspendCompletedHandler* done) {
    // Logged first, because the handler runs inside this call and anything it asks of the page
    // comes later in the log.
    of(self)->log->calls.push_back("TrySuspend");
    // The runtime answers later, on the window's thread; the answer changes nothing.
    return ICoreWebView2TrySuspendCompletedHandler_Invoke(done, S_OK, TRUE);
}
HRESULT STDMETHODCALLTYPE resume(ICoreWebView2_19* self) {
    of(self)->log->calls.push_back("Resume");
    return S_OK;
}
HRESULT STDMETHODCALLTYPE memory_target(ICoreWebView2_19* self,
                                        COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) {
    // Any level other than low is logged as normal.
    of(self)->log->calls.push_back(level == COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW
                                       ? "MemoryUsageTargetLevel low"
                                       : "MemoryUsageTargetLevel normal");
    return S_OK;
}

const ICoreWebView2_19Vtbl* page_table() {
    // Built once on first use and shared by every page.
    static const ICoreWebView2_19Vtbl table = [] {
        // Slots not set below stay null, so a view that starts calling another method needs a
        // function for it here.
        ICoreWebView2_19Vtbl t{};
        t.QueryInterface = query;
        t.AddRef = add_ref;
        t.Release = release;
        t.get_Settings = no_settings;
        t.Navigate = navigate;
        t.AddWebResourceRequestedFilter = filter;
        t.add_WebResourceRequested = ignored<ICoreWebView2WebResourceRequestedEventHandler>;
        t.add_NavigationStarting = ignored<ICoreWebView2NavigationStartingEventHandler>;
        t.add_NavigationCompleted = on_completed;
        t.add_NewWindowRequested = ignored<ICoreWebView2NewWindowRequestedEventHandler>;
        t.add_ProcessFailed = ignored<ICoreWebView2ProcessFailedEventHandler>;
        t.add_ContextMenuRequested = ignored<ICoreWebView2ContextMenuRequestedEventHandler>;
        t.add_WebMessageReceived = ignored<ICoreWebView2WebMessageReceivedEventHandler>;
        t.add_DocumentTitleChanged = on_title;
        t.get_DocumentTitle = document_title;
        t.TrySuspend = try_suspend;
        t.Resume = resume;
        t.put_MemoryUsageTargetLevel = memory_target;
        return t;
    }();
    return &table;
}

// The arguments of a successful navigation; they live inside the page.
HRESULT STDMETHODCALLTYPE args_query(ICoreWebView2NavigationCompletedEventArgs*, REFIID,
                                     void** out) {
    *out = nullptr;
    return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE args_ref(ICoreWebView2NavigationCompletedEventArgs*) {
    // A fixed number, as the arguments are not counted: they go when the page goes, and a
    // handler's release must not free them.
    return 2;
}
HRESULT STDMETHODCALLTYPE succeeded(ICoreWebView2NavigationCompletedEventArgs*, BOOL* ok) {
    *ok = TRUE;
    return S_OK;
}

const ICoreWebView2NavigationCompletedEventArgsVtbl* args_table() {
    static const ICoreWebView2NavigationCompletedEventArgsVtbl table = [] {
        ICoreWebView2NavigationCompletedEventArgsVtbl t{};
        t.QueryInterface = args_query;
        t.AddRef = args_ref;
        t.Release = args_ref;
        t.get_IsSuccess = succeeded;
        return t;
    }();
    return &table;
}

}  // namespace

void* stand_in_page(StandInPageLog& log) {
    auto* page = new Page{};
    // The cast only fits the type of the lpVtbl field; nothing writes to the shared table.
    page->web.lpVtbl = const_cast<ICoreWebView2_19Vtbl*>(page_table());
    page->args.lpVtbl = const_cast<ICoreWebView2NavigationCompletedEventArgsVtbl*>(args_table());
    page->log = &log;
    return &page->web;
}

void finish_stand_in_navigation(void* web) {
    // The pointer must be one that stand_in_page returned, as a void pointer carries no type to
    // check.
    Page* page = of(static_cast<ICoreWebView2_19*>(web));
    // Without a registered handler this does nothing. Otherwise the handler runs on the calling
    // thread and has finished when this returns.
    if (page->on_completed)
        ICoreWebView2NavigationCompletedEventHandler_Invoke(
            page->on_completed, reinterpret_cast<ICoreWebView2*>(&page->web), &page->args);
}

void set_stand_in_title(void* web, const std::wstring& title) {
    Page* page = of(static_cast<ICoreWebView2_19*>(web));
    // Stored before the handler is called, so a handler that asks for the title gets the new one.
    // It is kept even when nobody listens.
    page->title = title;
    if (page->on_title)
        ICoreWebView2DocumentTitleChangedEventHandler_Invoke(
            page->on_title, reinterpret_cast<ICoreWebView2*>(&page->web), nullptr);
}

void release_stand_in_page(void* web) {
    // Gives up the creator's reference only; the page lives on while a view still holds one.
    release(static_cast<ICoreWebView2_19*>(web));
}

}  // namespace pelkora::test
