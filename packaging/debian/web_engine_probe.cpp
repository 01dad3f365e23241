// Built, never installed: pelkora loads WebKit at run time, so no program in
// the package names it among its libraries. This one links every WebKit,
// JavaScriptCore and libsoup call the program makes, and dpkg-shlibdeps reads
// off it which packages, from which versions on, the program needs.

#include "platform/linux/gtk/web_engine_calls.hpp"

int main() {
    const void* calls[] = {
#define PELKORA_ADDRESS(ret, name, params, args) reinterpret_cast<const void*>(&name),
        PELKORA_WEB_ENGINE_CALLS(PELKORA_ADDRESS)
#undef PELKORA_ADDRESS
    };
    for (const void* call : calls)
        if (!call) return 1;
    return 0;
}
