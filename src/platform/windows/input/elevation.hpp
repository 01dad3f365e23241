#pragma once
// Whether synthetic keys may go to another program's window, by the
// elevation of its process and of ours.

#include <cstdint>
#include <optional>

namespace pelkora {

// What could be learnt of a process.
struct ElevationProbe {
    // It could be opened to ask about it.
    bool opened = false;
    // Its token's elevation; none when the token or the value could not be
    // read.
    std::optional<bool> elevated;
    bool operator==(const ElevationProbe&) const = default;
};

// Refused when the process cannot be opened for the question, or runs
// elevated while we do not: the system drops keys sent from a lower level
// without a word. A token that cannot be read counts as not elevated.
bool paste_refused(const ElevationProbe& target, const ElevationProbe& us);

// Asks the system about a process (any thread).
ElevationProbe probe_elevation(std::uint32_t process_id);
ElevationProbe probe_own_elevation();

}  // namespace pelkora
