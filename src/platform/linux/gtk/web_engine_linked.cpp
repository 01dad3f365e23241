#include "platform/linux/gtk/web_engine_loader.hpp"

namespace pelkora {

// Linked at build time: loaded with the program.
Result<void> load_web_engine() {
    return {};
}

}  // namespace pelkora
