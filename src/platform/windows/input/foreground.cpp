#include "platform/windows/input/foreground.hpp"

namespace pelkora {

namespace {

// Input of the calling thread joined to that of the foreground window's
// thread for as long as the scope lasts, so that the system treats our
// foreground request as coming from the program in front.
class JoinedInput {
public:
    JoinedInput() {
        const DWORD foreground = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
        const DWORD me = GetCurrentThreadId();
        if (foreground != 0 && foreground != me &&
            AttachThreadInput(me, foreground, TRUE) != FALSE) {
            me_ = me;
            foreground_ = foreground;
        }
    }
    ~JoinedInput() {
        if (foreground_ != 0) AttachThreadInput(me_, foreground_, FALSE);
    }
    JoinedInput(const JoinedInput&) = delete;
    JoinedInput& operator=(const JoinedInput&) = delete;

private:
    DWORD me_ = 0;
    DWORD foreground_ = 0;  // 0 when not joined
};

// A held Alt would turn the hand-over into a menu key for the window.
void release_alt() {
    keybd_event(VK_MENU, 0, KEYEVENTF_KEYUP, 0);
}

}  // namespace

void force_foreground(HWND window) {
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    const JoinedInput joined;
    release_alt();
    constexpr UINT kInPlace = SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE;
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, kInPlace);
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, kInPlace);
    BringWindowToTop(window);
    SetForegroundWindow(window);
}

void give_focus_back(HWND window) {
    const JoinedInput joined;
    SetForegroundWindow(window);
}

}  // namespace pelkora
