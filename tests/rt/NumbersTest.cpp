/*
 * Exercises the conversions that turn a number into a fixed-width integer or a wall-clock moment,
 * where nullopt marks a value that does not fit. A table sends the same double to both signed
 * widths, and separate checks cover unsigned targets, integer sources and moments counted from a
 * reference.
 */
#include "rt/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

TEST(CheckedInteger, RefusesWhatDoesNotFitInsteadOfUndefinedBehaviour) {
    struct Row {
        const char* name;
        double value;
        std::optional<int64_t> asInt64;
        std::optional<int32_t> asInt32;
    };
    const double inf = std::numeric_limits<double>::infinity();
    for (const Row& r : {
             Row{"zero", 0.0, 0, 0},
             Row{"truncatesTowardZero", -2.9, -2, -2},
             Row{"largestInt32", 2147483647.0, 2147483647, 2147483647},
             Row{"pastInt32", 2147483648.0, 2147483648LL, std::nullopt},
             Row{"lowestInt32", -2147483648.0, -2147483648LL, INT32_MIN},
             Row{"twoToThe63", 9223372036854775808.0, std::nullopt, std::nullopt},
             Row{"minusTwoToThe63", -9223372036854775808.0, INT64_MIN, std::nullopt},
             Row{"huge", 1e300, std::nullopt, std::nullopt},
             Row{"minusHuge", -1e300, std::nullopt, std::nullopt},
             Row{"infinity", inf, std::nullopt, std::nullopt},
             Row{"nan", std::nan(""), std::nullopt, std::nullopt},
         }) {
        SCOPED_TRACE(r.name);
        // 2147483648.0 is one past INT32_MAX, so the 64-bit column holds it and the 32-bit one is
        // empty. In the same way 2^63 is one past INT64_MAX, while -2^63 still fits exactly.
        EXPECT_EQ(rt::checkedInteger<int64_t>(r.value), r.asInt64);
        EXPECT_EQ(rt::checkedInteger<int32_t>(r.value), r.asInt32);
    }
    EXPECT_EQ(rt::checkedInteger<uint64_t>(-1.0), std::nullopt);
    // Doubles just below 2^64 lie 2048 apart, so this value, 2^64 - 2048, is the largest that
    // fits; the next double is 2^64 itself, refused below.
    EXPECT_EQ(rt::checkedInteger<uint64_t>(18446744073709549568.0), 18446744073709549568ULL);
    EXPECT_EQ(rt::checkedInteger<uint64_t>(18446744073709551616.0), std::nullopt);
    EXPECT_EQ(rt::checkedInteger<int32_t>(uint64_t{1} << 40), std::nullopt);
    EXPECT_EQ(rt::checkedInteger<int32_t>(int64_t{-5}), -5);
}

// A moment held in 64-bit nanoseconds ends in 2262: a date past it is
// refused rather than wrapped (a clipboard date of 5e10 seconds once was).
TEST(CheckedWallTime, RefusesMomentsBeyondWhatAWallTimeHolds) {
    using namespace std::chrono;
    EXPECT_EQ(rt::checkedWallTime(1.5), rt::WallTime(milliseconds(1500)));
    EXPECT_EQ(rt::checkedWallTime(-1.5), rt::WallTime(milliseconds(-1500)));
    // Int64 nanoseconds reach about 9.223e9 seconds. The last check passes 9.2e9, which fits
    // alone, but adding 978307200 makes about 1.018e10.
    const rt::WallTime reference = rt::WallTime(seconds(978307200));
    EXPECT_EQ(rt::checkedWallTime(60, reference), reference + seconds(60));
    for (double bad : {5e10, -5e10, 1e300, -1e300, std::nan(""),
                       std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(rt::checkedWallTime(bad), std::nullopt);
        EXPECT_EQ(rt::checkedWallTime(bad, reference), std::nullopt);
    }
    // In range alone, past the end once the epoch is added.
    EXPECT_EQ(rt::checkedWallTime(9.2e9, reference), std::nullopt);
}

}  // namespace
