#pragma once
// The views follow the desktop's text size, from start-up on.

#include "app/app_state.hpp"

namespace pelkora {

// Reads the desktop's text size, has the views draw at it and sizes the
// windows for it; again each time the desktop says it changed.
void follow_text_size(App& app);

}  // namespace pelkora
