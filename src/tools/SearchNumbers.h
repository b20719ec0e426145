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

// Rounded half to even, trailing zeros dropped; nothing fails (a locale ICU
// does not know falls back to its root data).
std::string decimal(double value, const std::string& locale, Precision precision);

}  // namespace tools::searchnumbers
