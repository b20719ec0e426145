/*
 * Converts between reference-date seconds and wall times by way of the Unix epoch, clamping on the
 * way in.
 */
#include "notifications/ReferenceDate.h"

#include <cmath>
#include <limits>

namespace notifications {

rt::WallTime dateFromReference(double seconds) {
    using namespace std::chrono;
    if (std::isnan(seconds)) return rt::WallTime::min();
    const double unixNs = (seconds + referenceDateUnixSeconds) * 1e9;
    // Compared as doubles: converting an out-of-range double is undefined.
    constexpr double lo = static_cast<double>(std::numeric_limits<int64_t>::min());
    // This rounds up to 2^63, one past the largest `int64_t`, so the test below must be `>=`: with
    // `>`, exactly 2^63 would reach the cast.
    constexpr double hi = static_cast<double>(std::numeric_limits<int64_t>::max());
    if (unixNs <= lo) return rt::WallTime::min();
    if (unixNs >= hi) return rt::WallTime::max();
    return rt::WallTime(
        duration_cast<system_clock::duration>(nanoseconds(static_cast<int64_t>(unixNs))));
}

double secondsSinceReference(rt::WallTime t) {
    using namespace std::chrono;
    return duration<double>(t.time_since_epoch()).count() - referenceDateUnixSeconds;
}

}  // namespace notifications
