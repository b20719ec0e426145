#include "tools/SearchNumbers.h"

#include <cstdio>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

namespace tools::searchnumbers {

std::string decimal(double value, const std::string& locale, Precision precision) {
    namespace number = icu::number;
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = number::NumberFormatter::withLocale(icu::Locale(locale.c_str()))
                         .grouping(UNUM_GROUPING_ON_ALIGNED)
                         .roundingMode(UNUM_ROUND_HALFEVEN);
    auto rounded = precision.maxSignificantDigits > 0
                       ? formatter.precision(number::Precision::minMaxSignificantDigits(1, precision.maxSignificantDigits))
                       : formatter.precision(number::Precision::maxFraction(precision.maxFractionDigits));
    icu::UnicodeString text = rounded.formatDouble(value, status).toString(status);
    std::string out;
    text.toUTF8String(out);
    if (U_FAILURE(status) || out.empty()) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.17g", value);
        return buffer;
    }
    return out;
}

}  // namespace tools::searchnumbers
