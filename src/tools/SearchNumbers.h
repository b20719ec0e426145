#pragma once
// Decimal numbers written for a locale, with grouping separators, as the
// search rows show them.
#include <string>

namespace tools::searchnumbers {

struct Precision {
    static Precision fraction(int maxDigits) { return {maxDigits, 0}; }
    static Precision significant(int maxDigits) { return {0, maxDigits}; }
    int maxFractionDigits = 0;
    int maxSignificantDigits = 0;  // used when not 0
};

// Rounded half to even, trailing zeros dropped; a value that rounds to zero
// shows no minus sign ("0", never "-0"); nothing fails (a locale ICU does not
// know falls back to its root data).
std::string decimal(double value, const std::string& locale, Precision precision);

// `value` without the binary round-off of the arithmetic that made it: rounded
// (half to even) at the 15th significant digit of `magnitude`, the largest
// term of that arithmetic, as far as a double's digits can be trusted.
// 0.1 + 0.2 gives 0.3, and a difference of two temperatures that is zero
// but for the last bits gives exactly 0. Never -0; infinities and NaN stay.
double withoutRoundOff(double value, double magnitude);
inline double withoutRoundOff(double value) { return withoutRoundOff(value, value); }

}  // namespace tools::searchnumbers
