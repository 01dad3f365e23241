// A second program for the tests: a clipboard owner that renders late. It
// puts on Unicode text at once and three formats to be rendered on request:
// "Pelkora Test Quick" is rendered when asked, "Pelkora Test Refused" never,
// and "Pelkora Test Slow" only once the event named by its argument is set,
// the owner not answering meanwhile, as a hung program does not. It runs
// until it is ended.

#include <windows.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

UINT g_quick = 0;
UINT g_refused = 0;
UINT g_slow = 0;
HANDLE g_answer = nullptr;

void put(UINT format, std::string_view bytes) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
    GlobalUnlock(memory);
    if (SetClipboardData(format, memory) == nullptr) GlobalFree(memory);
}

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_RENDERFORMAT:
            if (w == g_quick) put(g_quick, "greitai");
            if (w == g_slow) {
                WaitForSingleObject(g_answer, INFINITE);
                put(g_slow, "pagaliau");
            }
            return 0;
        case WM_RENDERALLFORMATS:
            // Leaving: what was never rendered goes with us.
            return 0;
        default:
            return DefWindowProcW(window, message, w, l);
    }
}

// The command line is `"program" name`.
std::wstring event_argument() {
    std::wstring_view line = GetCommandLineW();
    const std::size_t program_end = line.front() == L'"' ? line.find(L'"', 1) : line.find(L' ');
    if (program_end == std::wstring_view::npos) return {};
    line.remove_prefix(program_end + 1);
    while (!line.empty() && line.front() == L' ') line.remove_prefix(1);
    return std::wstring(line);
}

}  // namespace

int main() {
    g_answer = OpenEventW(SYNCHRONIZE, FALSE, event_argument().c_str());
    if (g_answer == nullptr) return 1;
    g_quick = RegisterClipboardFormatW(L"Pelkora Test Quick");
    g_refused = RegisterClipboardFormatW(L"Pelkora Test Refused");
    g_slow = RegisterClipboardFormatW(L"Pelkora Test Slow");

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = L"PelkoraLateOwner";
    if (RegisterClassExW(&window_class) == 0) return 2;
    const HWND window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0,
                                        HWND_MESSAGE, nullptr, instance, nullptr);
    if (window == nullptr) return 3;

    while (!OpenClipboard(window)) Sleep(5);
    EmptyClipboard();
    const std::wstring_view text = L"skubus tekstas";
    put(CF_UNICODETEXT, std::string_view(reinterpret_cast<const char*>(text.data()),
                                         (text.size() + 1) * sizeof(wchar_t)));
    // No data: each is rendered when a reader asks, the slow one last.
    SetClipboardData(g_quick, nullptr);
    SetClipboardData(g_refused, nullptr);
    SetClipboardData(g_slow, nullptr);
    CloseClipboard();

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}
