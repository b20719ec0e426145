#pragma once
// Times as the notification records keep them: seconds since the reference
// date 2001-01-01 00:00:00 UTC.
#include "rt/MainLoop.h"

namespace notifications {

constexpr double referenceDateUnixSeconds = 978307200.0;

// Values beyond what a wall time can hold saturate; a NaN gives the earliest
// wall time, so it is never taken for a fresh date.
rt::WallTime dateFromReference(double seconds);
double secondsSinceReference(rt::WallTime t);

}  // namespace notifications
