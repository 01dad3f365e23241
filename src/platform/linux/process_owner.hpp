#pragma once
// Who a process runs as, as the kernel tells it in /proc.

#include <sys/types.h>

#include "util/result.hpp"

namespace pelkora {

struct ProcessOwner {
    uid_t real = 0;
    uid_t effective = 0;
    bool operator==(const ProcessOwner&) const = default;
};

// Fails when the process does not exist (any more) or its status cannot be
// read, as with /proc mounted to hide other users' processes.
Result<ProcessOwner> process_owner(pid_t pid);

}  // namespace pelkora
