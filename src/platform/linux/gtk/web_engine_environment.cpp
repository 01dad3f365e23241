#include "platform/linux/gtk/web_engine_environment.hpp"

namespace pelkora {

void set_web_engine_environment(OwnEnvironment& environment) {
    // Compositing is off, so the views never hand frames over as DMA
    // buffers and GTK draws nothing with OpenGL: without these the program
    // also sets up a GL renderer it never uses (about 5 MB, two threads).
    environment.set("WEBKIT_DISABLE_DMABUF_RENDERER", "1", false);
    environment.set("GDK_GL", "disable", false);
    // Its thread looks at the system's free memory every five seconds, and
    // the views hold too little to give anything back under pressure.
    environment.set("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", false);
}

}  // namespace pelkora
