#pragma once
// The keyboard as the selection capture and the paste-back use it: the state
// of the modifier keys, and synthetic keys sent to the focused program.
// Callable from any thread.

#include "util/result.hpp"

namespace pelkora {

class Keyboard {
public:
    virtual ~Keyboard() = default;
    // True while any of Control, Shift, Alt or either Super key is down.
    virtual bool modifiers_down() = 0;
    // Control down, C down, C up, Control up, in one go.
    virtual Result<void> send_copy() = 0;
    // Control down, V down, V up, Control up, in one go.
    virtual Result<void> send_paste() = 0;
    // A synthetic release of Alt before the focus is handed over.
    virtual void release_alt() = 0;
};

}  // namespace pelkora
