// The paste target's elevation check. Under Wine every process runs
// elevated, so the decision is shown on a table of what the system could
// have said; the probes themselves are run against real processes.

#include "platform/windows/input/elevation.hpp"

#include <windows.h>
#include <gtest/gtest.h>

#include <optional>

namespace pelkora {
namespace {

TEST(PasteRefused, FollowsTheTargetsAndOurElevation) {
    const ElevationProbe unopened{false, std::nullopt};
    const ElevationProbe unreadable{true, std::nullopt};
    const ElevationProbe plain{true, false};
    const ElevationProbe elevated{true, true};
    struct Case {
        const char* name;
        ElevationProbe target;
        ElevationProbe us;
        bool refused;
    };
    const Case cases[] = {
        {"a plain program, we plain", plain, plain, false},
        {"an elevated program, we plain", elevated, plain, true},
        {"an elevated program, we elevated too", elevated, elevated, false},
        {"a plain program, we elevated", plain, elevated, false},
        // Not even opened for the question (a protected or vanished process):
        // nothing is known, whoever we are.
        {"cannot be opened, we plain", unopened, plain, true},
        {"cannot be opened, we elevated", unopened, elevated, true},
        // Opened, but its token is closed to us: counted as not elevated.
        {"token unreadable, we plain", unreadable, plain, false},
        // Our own token unreadable: we count as not elevated, the safe side.
        {"an elevated program, our token unreadable", elevated, unreadable, true},
        {"a plain program, our token unreadable", plain, unreadable, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paste_refused(c.target, c.us), c.refused) << c.name;
    }
}

TEST(ProbeElevation, AsksTheSystemAboutRealProcesses) {
    const ElevationProbe us = probe_own_elevation();
    EXPECT_TRUE(us.opened);
    EXPECT_TRUE(us.elevated.has_value());
    // Ourselves by our id: the same answer as through our own handle.
    EXPECT_EQ(probe_elevation(GetCurrentProcessId()), us);
    // The idle process and an id no process has cannot be opened.
    EXPECT_EQ(probe_elevation(0), ElevationProbe{});
    EXPECT_EQ(probe_elevation(0xFFFFFFF0u), ElevationProbe{});
    EXPECT_TRUE(paste_refused(probe_elevation(0xFFFFFFF0u), us));
}

}  // namespace
}  // namespace pelkora
