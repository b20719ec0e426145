/*
 * Writes doubles as localised text through ICU and, separately, strips the round-off that
 * arithmetic leaves in them. withoutRoundOff goes through decimal text with to_chars and
 * from_chars, which ignore the locale; decimal only rounds to the precision asked for, so cleaning
 * has to come before formatting.
 */
#include "tools/SearchNumbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

namespace tools::searchnumbers {

std::string decimal(double value, const std::string& locale, Precision precision) {
    namespace number = icu::number;
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = number::NumberFormatter::withLocale(icu::Locale(locale.c_str()))
                         .grouping(UNUM_GROUPING_ON_ALIGNED)
                         .roundingMode(UNUM_ROUND_HALFEVEN)
                         .sign(UNUM_SIGN_NEGATIVE);
    auto rounded = precision.maxSignificantDigits > 0
                       ? formatter.precision(number::Precision::minMaxSignificantDigits(1, precision.maxSignificantDigits))
                       : formatter.precision(number::Precision::maxFraction(precision.maxFractionDigits));
    icu::UnicodeString text = rounded.formatDouble(value, status).toString(status);
    std::string out;
    text.toUTF8String(out);
    // ICU calls skip their work once status holds a failure, so one check after the whole chain is
    // enough; 17 digits identify any finite double.
    if (U_FAILURE(status) || out.empty()) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.17g", value);
        return buffer;
    }
    return out;
}

namespace {

// A double carries 15 to 17 significant decimal digits; 15 are always exact.
constexpr int trustedDigits = 15;

// The power of ten of the leading digit once rounded to the trusted digits
// (999.9999999999999 counts as 1000). Locale-free.
int decimalExponent(double x) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific,
                                   trustedDigits - 1);
    const char* e = std::find(buffer, end, 'e');
    int exponent = 0;
    // from_chars accepts no leading plus sign, so the one in "e+02" is skipped.
    if (e != end) std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
    return exponent;
}

}  // namespace

double withoutRoundOff(double value, double magnitude) {
    if (!std::isfinite(value)) return value;
    magnitude = std::max(std::fabs(magnitude), std::fabs(value));
    if (value == 0 || !std::isfinite(magnitude)) return value + 0.0;  // -0 + 0 is +0
    // Digits of value below the 15th digit of magnitude are noise: for magnitude 273.15 (exponent
    // 2), 0.25 (exponent -1) keeps 15 - 3 = 12 digits, while 5.7e-14 gives 15 - 16 = -1 and
    // becomes 0.
    const int kept = trustedDigits - (decimalExponent(magnitude) - decimalExponent(value));
    if (kept <= 0) return 0.0;  // the whole value lies below the trusted digits
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific,
                                   kept - 1);
    double rounded = value;
    std::from_chars(buffer, end, rounded);
    return rounded + 0.0;
}

}  // namespace tools::searchnumbers
