// A stand-in for the WebView2 runtime's client library, for running the real
// program under Wine, where no runtime runs: it takes the request for an
// environment and never answers, like a runtime that is still starting. The
// program's own windows, tray and instance window live on meanwhile.
// Point WEBVIEW2_BROWSER_EXECUTABLE_FOLDER at the folder above EBWebView\x64.

#include <windows.h>

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(bool, int, PCWSTR, void*, void*) {
    return S_OK;
}
