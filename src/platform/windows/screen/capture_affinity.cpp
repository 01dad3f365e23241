#include "platform/windows/screen/capture_affinity.hpp"

namespace pelkora {

namespace {
// Named here: older SDK headers lack it.
constexpr DWORD kExcludeFromCapture = 0x00000011;
}  // namespace

bool set_capture_hidden(HWND window, bool hidden) {
    if (!hidden) return SetWindowDisplayAffinity(window, WDA_NONE) != FALSE;
    if (SetWindowDisplayAffinity(window, kExcludeFromCapture)) return true;
    // Before Windows 10 2004 a capture can only show the window black.
    return SetWindowDisplayAffinity(window, WDA_MONITOR) != FALSE;
}

}  // namespace pelkora
