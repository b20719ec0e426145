#pragma once
// Numbers from outside (files, other processes, peers) made into integers
// and moments without undefined behaviour.
//
// Converting a double that lies outside an integer type's range is
// undefined in C++, and a moment held as 64-bit nanoseconds ends in 2262:
// every such conversion of outside data goes through these, and a value out
// of range becomes nothing, for the caller to refuse.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <utility>

#include "rt/MainLoop.h"

namespace rt {

// The integer `value` truncates to (toward zero), or nothing when `value`
// is not finite or that integer does not fit in `T`.
template <std::integral T>
std::optional<T> checkedInteger(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    value = std::trunc(value);
    // Both bounds are powers of two, so exact as doubles; the upper one is
    // one past the largest `T`.
    constexpr double lowest = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double pastHighest =
        2.0 * static_cast<double>(std::numeric_limits<T>::max() / 2 + 1);
    if (value < lowest || value >= pastHighest) return std::nullopt;
    return static_cast<T>(value);
}

// `value` as a `T`, or nothing when it does not fit.
template <std::integral T, std::integral From>
std::optional<T> checkedInteger(From value) {
    if (!std::in_range<T>(value)) return std::nullopt;
    return static_cast<T>(value);
}

// `value` within [lower, upper]: a number outside is moved to the nearer
// end, and one that is not a number at all gives `fallback` (a NaN compares
// false with both ends, so `std::clamp`, `std::min` and `std::max` would keep
// it). What a control shows for a stored number it could not have chosen.
inline double withinRange(double value, double lower, double upper, double fallback) {
    if (std::isnan(value)) return fallback;
    return std::clamp(value, lower, upper);
}

// The moment `seconds` after `epoch`, or nothing when `seconds` is not
// finite or the moment lies outside what a `WallTime` holds.
inline std::optional<WallTime> checkedWallTime(double seconds, WallTime epoch = WallTime{}) {
    using namespace std::chrono;
    const auto offset = checkedInteger<WallTime::rep>(
        seconds * static_cast<double>(WallTime::period::den) / WallTime::period::num);
    if (!offset) return std::nullopt;
    const WallTime::rep base = epoch.time_since_epoch().count();
    WallTime::rep sum = 0;
    if (__builtin_add_overflow(base, *offset, &sum)) return std::nullopt;
    return WallTime(WallTime::duration(sum));
}

}  // namespace rt
