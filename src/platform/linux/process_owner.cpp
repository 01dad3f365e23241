/*
 * Finds the real and effective user ids of a process by scanning its status file in /proc for the
 * Uid line.
 */
#include "platform/linux/process_owner.hpp"

#include <fstream>
#include <sstream>
#include <string>

namespace pelkora {

Result<ProcessOwner> process_owner(pid_t pid) {
    if (pid <= 0) return fail("no process " + std::to_string(pid));
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status) return fail("cannot read the status of process " + std::to_string(pid));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) != 0) continue;
        // Text after the label such as "1000 0 0 0" gives real 1000 and effective 0; the later ids
        // are ignored.
        std::istringstream ids(line.substr(4));
        ProcessOwner owner;
        if (!(ids >> owner.real >> owner.effective)) break;
        return owner;
    }
    return fail("no owner in the status of process " + std::to_string(pid));
}

}  // namespace pelkora
