#include "platform/linux/gtk/glib_event_loop.hpp"

#include <glib.h>

#include <exception>
#include <memory>

namespace pelkora {

GlibEventLoop::GlibEventLoop(std::function<void()> stop) : stop_(std::move(stop)) {}

void GlibEventLoop::post(std::function<void()> fn) {
    auto* task = new std::function<void()>(std::move(fn));
    // An idle source attached to the default context: safe from any thread,
    // and it wakes the loop.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* f = static_cast<std::function<void()>*>(data);
            try {
                (*f)();
            } catch (const std::exception&) {
                // A programmer error in posted work must not take the loop down.
            }
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool GlibEventLoop::quit(int code) {
    if (!running_) return false;
    exit_code_ = code;
    post([this] { stop_(); });
    return true;
}

}  // namespace pelkora
