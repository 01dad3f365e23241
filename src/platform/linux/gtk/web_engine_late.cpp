// WebKit loaded at run time: the program's own definitions of the WebKit,
// JavaScriptCore and libsoup calls it makes, each passing the call on to the
// library's, so that the program is linked without them and they are mapped
// only when the first view is made. Hotkeys and the tray come up first.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/gtk/web_engine_calls.hpp"
#include "platform/linux/gtk/web_engine_loader.hpp"

namespace pelkora {
namespace {

constexpr const char* kLibrary = "libwebkit2gtk-4.1.so.0";

enum class Call : std::size_t {
#define PELKORA_NAME(ret, name, params, args) name,
    PELKORA_WEB_ENGINE_CALLS(PELKORA_NAME)
#undef PELKORA_NAME
        count
};

constexpr const char* kNames[] = {
#define PELKORA_TEXT(ret, name, params, args) #name,
    PELKORA_WEB_ENGINE_CALLS(PELKORA_TEXT)
#undef PELKORA_TEXT
};

struct Engine {
    void* calls[static_cast<std::size_t>(Call::count)] = {};
    std::string error;  // empty once every call is found
};

// Loaded once, by the first caller; concurrent callers wait for it.
const Engine& engine() {
    static const Engine loaded = [] {
        Engine e;
        void* library = dlopen(kLibrary, RTLD_LAZY | RTLD_LOCAL);
        if (!library) {
            const char* why = dlerror();
            e.error = std::string("cannot load ") + kLibrary + ": " + (why ? why : "unknown error");
            return e;
        }
        for (std::size_t i = 0; i < static_cast<std::size_t>(Call::count); ++i) {
            // JavaScriptCore and libsoup come with it, as its dependencies.
            e.calls[i] = dlsym(library, kNames[i]);
            if (!e.calls[i]) {
                e.error = std::string(kLibrary) + " has no " + kNames[i];
                return e;
            }
        }
        return e;
    }();
    return loaded;
}

// Only reached after load_web_engine() said yes, so a failure here is a
// call made too early.
void* call(Call which) {
    const Engine& e = engine();
    if (!e.error.empty()) {
        std::fprintf(stderr, "pelkora: %s\n", e.error.c_str());
        std::abort();
    }
    return e.calls[static_cast<std::size_t>(which)];
}

}  // namespace

Result<void> load_web_engine() {
    const Engine& e = engine();
    if (!e.error.empty()) return fail(e.error);
    return {};
}

}  // namespace pelkora

#define PELKORA_FORWARD(ret, name, params, args)                                           \
    extern "C" ret name params {                                                           \
        return reinterpret_cast<decltype(&name)>(pelkora::call(pelkora::Call::name)) args; \
    }
PELKORA_WEB_ENGINE_CALLS(PELKORA_FORWARD)
#undef PELKORA_FORWARD
