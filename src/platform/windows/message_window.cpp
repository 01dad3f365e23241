#include "platform/windows/message_window.hpp"

#include <string>

#include "platform/windows/messages.hpp"

namespace pelkora::win {

Result<HWND> create_message_window(const wchar_t* class_name, WNDPROC proc, std::string_view what) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = class_name;
    if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail("cannot register the " + std::string(what) +
                    " window class: " + system_message(GetLastError()));
    HWND window = CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  wc.hInstance, nullptr);
    if (window == nullptr)
        return fail("cannot create the " + std::string(what) +
                    " window: " + system_message(GetLastError()));
    return window;
}

void set_window_owner(HWND window, void* owner) {
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
}

void destroy_message_window(HWND window) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
}

}  // namespace pelkora::win
