// The version check against the note and the gate the group pipeline passes through.
#pragma once

#include <cstdint>

namespace zevrin {

// 1 when the announced latest version is not above the plug-in's own (or cannot be read), else 0;
// records the time of the check and, on a newer version, says so in the host's log.
int CheckLatestVersion();

// Start: the gate from one check.
void InitialVersionCheck();
// Per group message: a shut gate is checked every time, an open one again once three whole hours
// have passed since the last check. Only one check runs at a time; callers that arrive meanwhile
// wait and take its result. True when the gate is open.
bool PassVersionGate();

int VersionGate();  // 1 open, 0 shut
// Seconds of the clock below at the last check; false when no check has run yet.
bool LastVersionCheckTime(std::int64_t* seconds);

// Seconds since 1970 by default; tests put their own clock here. Null restores the default.
using VersionClock = std::int64_t (*)();
void SetVersionClockForTest(VersionClock clock);
// Back to the state at load: gate shut, no check yet.
void ResetVersionStateForTest();

}  // namespace zevrin
