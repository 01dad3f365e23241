#pragma once
// A message-only window of a class of our own: never shown, reached with
// PostMessage, found with FindWindowEx under HWND_MESSAGE. Its owner sits in
// GWLP_USERDATA for the window procedure, which ignores messages before the
// owner is set and after it is cleared.

#include <windows.h>

#include <string_view>

#include "util/result.hpp"

namespace pelkora::win {

// Registers the class unless the process has already, and makes the window
// on the calling thread, whose messages it then receives. `what` names it in
// a failure ("cannot create the <what> window").
Result<HWND> create_message_window(const wchar_t* class_name, WNDPROC proc, std::string_view what);

void set_window_owner(HWND window, void* owner);

template <class Owner>
Owner* window_owner(HWND window) {
    return reinterpret_cast<Owner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Clears the owner first: nothing reaches it while the window goes.
void destroy_message_window(HWND window);

}  // namespace pelkora::win
