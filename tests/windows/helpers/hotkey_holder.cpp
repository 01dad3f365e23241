// Another program holding a global hotkey: registers the combination given as
// "<MOD_ flags> <virtual key>", sets the named event "<name>" once it holds
// it, and keeps it until the test ends the process (or a minute passes).
// Exits with 2 when the registration is refused, 1 on bad arguments.

#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) return 1;
    const auto modifiers = static_cast<UINT>(std::strtoul(argv[1], nullptr, 0));
    const auto key = static_cast<UINT>(std::strtoul(argv[2], nullptr, 0));
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[3]);
    if (ready == nullptr) return 1;
    // No window: the hotkey belongs to this thread.
    if (!RegisterHotKey(nullptr, 1, modifiers, key)) return 2;
    SetEvent(ready);
    Sleep(60000);
    return 0;
}
