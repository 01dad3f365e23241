#pragma once
// The real web views: WebView2 controllers sharing one environment, serving
// the embedded page from the views' own origin and passing page messages to
// the shell.

#include <functional>
#include <memory>
#include <string>

#include "platform/assets.hpp"
#include "platform/windows/webview2/web_view.hpp"
#include "platform/windows/webview2/webview2_runtime.hpp"
#include "util/result.hpp"

namespace pelkora {

// Tells the user something went wrong, in a text of its own (a message box).
using FailureNotice = std::function<void(const std::wstring& text)>;

// What the user is told when the runtime or a view of it fails to start.
std::wstring webview2_failure_text(HRESULT result);

class WebView2Environment {
public:
    // `notice` hears of a failed start of the runtime or of a view, once
    // for each start of the runtime.
    explicit WebView2Environment(AssetLookup assets, FailureNotice notice = {});
    ~WebView2Environment();
    WebView2Environment(const WebView2Environment&) = delete;
    WebView2Environment& operator=(const WebView2Environment&) = delete;

    // Starts the runtime on this thread, which must be a COM single-threaded
    // apartment with a message loop; views made before it answers wait for
    // it. Fails when the runtime cannot be loaded at all. Should the
    // runtime's browser process fail later, it is started again and every
    // live view gets a new page.
    Result<void> start(WebView2EntryPoint entry, const std::wstring& user_data_folder);

    // Views of this environment; the environment must outlive them.
    WebViewFactory factory();

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Finds the installed runtime and starts `environment` on it. Without a
// runtime the user is offered its download page, and this fails: no window
// of the program could show anything.
Result<void> start_webview2(WebView2Environment& environment, RuntimeProbe& probe,
                            YesNoPrompt& prompt, UrlOpener& urls,
                            const std::wstring& user_data_folder);

}  // namespace pelkora
