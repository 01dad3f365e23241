// A second program for the tests: a top-level window with one edit control
// holding the text of its first argument (a default without one), all of it
// selected and focused, in front. It runs until its window is closed.

#include <windows.h>

#include <string>
#include <string_view>

namespace {

constexpr wchar_t kClass[] = L"PelkoraTestEditor";
HWND g_edit = nullptr;

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_SETFOCUS:
            // The edit control takes the focus whenever the window gets it.
            if (g_edit != nullptr) SetFocus(g_edit);
            return 0;
        case WM_SIZE:
            if (g_edit != nullptr) MoveWindow(g_edit, 0, 0, LOWORD(l), HIWORD(l), TRUE);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, w, l);
    }
}

// The command line is `"program" "text"`; the text itself holds no quote.
std::wstring text_argument() {
    std::wstring_view line = GetCommandLineW();
    const std::size_t program_end = line.front() == L'"' ? line.find(L'"', 1) : line.find(L' ');
    if (program_end == std::wstring_view::npos) return L"Labas, pasauli! Ačiū.";
    line.remove_prefix(program_end + 1);
    const std::size_t open = line.find(L'"');
    const std::size_t close = line.rfind(L'"');
    if (open == std::wstring_view::npos || close == open) return L"Labas, pasauli! Ačiū.";
    return std::wstring(line.substr(open + 1, close - open - 1));
}

}  // namespace

int main() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = kClass;
    if (RegisterClassExW(&window_class) == 0) return 1;

    const HWND window = CreateWindowExW(0, kClass, L"Pelkora test editor", WS_OVERLAPPEDWINDOW, 100,
                                        100, 420, 160, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 2;
    g_edit = CreateWindowExW(0, L"EDIT", text_argument().c_str(),
                             WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 0, 0, 420, 160,
                             window, nullptr, instance, nullptr);
    if (g_edit == nullptr) return 3;

    ShowWindow(window, SW_SHOWNORMAL);
    SetForegroundWindow(window);
    SetFocus(g_edit);
    SendMessageW(g_edit, EM_SETSEL, 0, -1);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Ctrl+C and Ctrl+V reach the edit control as characters.
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
