#pragma once
// The per-user entry that starts the program when the user signs in.

#include "util/result.hpp"

namespace pelkora {

class Autostart {
public:
    virtual ~Autostart() = default;
    // Writes or removes the entry; it starts the installed program with no
    // arguments.
    virtual Result<void> set_enabled(bool enabled) = 0;
};

}  // namespace pelkora
