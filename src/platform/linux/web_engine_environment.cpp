#include "platform/linux/web_engine_environment.hpp"

#include <cstdlib>

namespace pelkora {

void set_web_engine_environment() {
    // The pages run little script, and without the JIT the web process is
    // about 7 MB smaller.
    setenv("JSC_useJIT", "false", 0);
    // Compositing is off, so the views never hand frames over as DMA
    // buffers and the program needs no OpenGL of its own: without these
    // the program still starts Mesa's software renderer to probe for it.
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    setenv("GDK_GL", "disable", 0);
    // Its thread looks at the system's free memory every five seconds, and
    // the views hold too little to give anything back under pressure.
    setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", 0);
}

}  // namespace pelkora
