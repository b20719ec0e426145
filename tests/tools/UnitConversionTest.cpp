/*
 * Feeds typed conversion phrases to a single function, together with a locale, and compares the
 * whole result or its absence. The phrase holds a number, a source unit and perhaps a target.
 * Without a usable target the converter picks a counterpart itself, such as miles for kilometres.
 * The rows fix the wording of the title, the rounding, the locale's separators and the phrases
 * that must give nothing.
 */
#include "tools/UnitConversion.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using tools::UnitConversion::convert;
using tools::UnitConversion::Result;

struct ConversionCase {
    const char* name;
    // A std::string and not a plain pointer, because the overflow row builds its text at run time.
    std::string text;
    const char* locale;
    // Empty means the phrase must be refused and not answered with a guess.
    std::optional<Result> result;
};

// Shortens the rows below. The first flag is set when the phrase itself named the target that was
// used, the second when the source unit was typed as a single character, such as c, f or the inch
// mark.
Result r(const char* title, const char* value, bool explicitTarget, bool shortSource) {
    return Result{title, value, explicitTarget, shortSource};
}

class UnitConversionTable : public testing::TestWithParam<ConversionCase> {};

TEST_P(UnitConversionTable, ConvertsOrGivesNothing) {
    const auto& c = GetParam();
    auto got = convert(c.text, c.locale);
    // Stops on a mismatch of presence, so the comparison below never reads an empty result. When
    // both are empty the case has passed. The message adds the title that was produced, if there
    // is one.
    ASSERT_EQ(got.has_value(), c.result.has_value()) << c.text << (got ? " -> " + got->title : std::string());
    if (c.result) {
        EXPECT_EQ(*got, *c.result) << c.text;
    }
}

// After a source, "in" is only a filler: "5 m to in" goes to feet, with the explicit flag unset.
// Comma and dot both read as the decimal sign in either locale, while the output follows the
// locale: 2.000 in Turkish, 3,000 in English. Results from 1 up keep at most two decimals, 4.54,
// and smaller ones more, 0.396. Units of different kinds, the same unit twice and unknown words
// give nothing. So does a number of 401 digits, since a double ends near 1.8e308.
INSTANTIATE_TEST_SUITE_P(
    Table, UnitConversionTable,
    testing::Values(
        ConversionCase{"KilometresToMilesTurkish", "5 km", "tr_TR", r("5 km = 3,11 mi", "3,11", false, false)},
        ConversionCase{"KilometresToMilesEnglish", "5 km", "en_US", r("5 km = 3.11 mi", "3.11", false, false)},
        ConversionCase{"CelsiusShortSource", "100 c", "en_US", r("100 °C = 212 °F", "212", false, true)},
        ConversionCase{"FahrenheitNegative", "-40 f", "en_US", r("-40 °F = -40 °C", "-40", false, true)},
        ConversionCase{"KelvinToCelsius", "0 k", "en_US", r("0 K = -273.15 °C", "-273.15", false, true)},
        ConversionCase{"InAfterSourceIsAFiller", "5 cm to in", "en_US", r("5 cm = 1.97 in", "1.97", false, false)},
        ConversionCase{"MetresToInGoesToFeet", "5 m to in", "en_US", r("5 m = 16.4 ft", "16.4", false, true)},
        ConversionCase{"InAsSourceIsInches", "5 in", "tr_TR", r("5 in = 12,7 cm", "12,7", false, false)},
        ConversionCase{"QuoteIsInches", "5\"", "en_US", r("5 in = 12.7 cm", "12.7", false, true)},
        ConversionCase{"TurkishQuestionNamesTarget", "72 f kaç c", "en_US", r("72 °F = 22.22 °C", "22.22", true, true)},
        ConversionCase{"CinsindenNamesTarget", "3 gb cinsinden mb", "en_US", r("3 GB = 3,000 MB", "3,000", true, false)},
        ConversionCase{"EqualsSignNamesTarget", "5 km=mi", "en_US", r("5 km = 3.11 mi", "3.11", true, false)},
        ConversionCase{"ArrowNamesTarget", "5 km→m", "en_US", r("5 km = 5,000 m", "5,000", true, false)},
        ConversionCase{"TwoTargetWords", "5 km to mi please", "en_US", std::nullopt},
        ConversionCase{"CommaDecimal", "1,5 l", "en_US", r("1.5 l = 0.396 gal", "0.396", false, true)},
        ConversionCase{"DotDecimal", "1.5 l", "tr_TR", r("1,5 l = 0,396 gal", "0,396", false, true)},
        ConversionCase{"DunamWithGrouping", "2 dönüm", "tr_TR", r("2 dönüm = 2.000 m²", "2.000", false, false)},
        ConversionCase{"FluidOunceRewrite", "5 fl oz", "en_US", r("5 fl oz = 147.87 ml", "147.87", false, false)},
        ConversionCase{"NauticalMileRewrite", "10 deniz mili", "en_US", r("10 kn = 18.52 km/h", "18.52", false, false)},
        ConversionCase{"CapitalMiIsDotless", "5 MI", "en_US", std::nullopt},
        ConversionCase{"CapitalKmWorks", "5 KM", "en_US", r("5 km = 3.11 mi", "3.11", false, false)},
        ConversionCase{"NoBlank", "5km", "en_US", r("5 km = 3.11 mi", "3.11", false, false)},
        ConversionCase{"CaseEndings", "5 km'yi mil'e", "en_US", r("5 km = 3.11 mi", "3.11", true, false)},
        ConversionCase{"ExponentIsNoNumber", "1e3 km", "en_US", std::nullopt},
        ConversionCase{"DifferentDimensions", "5 kg to km", "en_US", std::nullopt},
        ConversionCase{"SameUnit", "5 km to kilometre", "en_US", std::nullopt},
        ConversionCase{"UnknownSource", "5 parsecs", "en_US", std::nullopt},
        ConversionCase{"UnknownTarget", "5 km to parsecs", "en_US", std::nullopt},
        ConversionCase{"NumberOnly", "5", "en_US", std::nullopt},
        ConversionCase{"Overflow", "1" + std::string(400, '0') + " tb to b", "en_US", std::nullopt},
        ConversionCase{"PoundsToKilograms", "10 lb", "en_US", r("10 lb = 4.54 kg", "4.54", false, false)},
        ConversionCase{"StoneToKilograms", "1 st", "en_US", r("1 st = 6.35 kg", "6.35", false, false)},
        ConversionCase{"CupToMillilitres", "1 cup", "en_US", r("1 cup = 240 ml", "240", false, false)},
        ConversionCase{"AcreToHectare", "1 acre", "en_US", r("1 ac = 0.405 ha", "0.405", false, false)},
        ConversionCase{"MilesPerHour", "60 mph", "en_US", r("60 mph = 96.56 km/h", "96.56", false, false)},
        ConversionCase{"SquareFeetRewrite", "100 sq ft", "en_US", r("100 ft² = 9.29 m²", "9.29", false, false)},
        ConversionCase{"ZeroStaysFractionFormat", "0 km", "en_US", r("0 km = 0 mi", "0", false, false)},
        // Round-off below the precision of the terms never shows: absolute
        // zero is exactly 0 K, and zero carries no minus sign.
        ConversionCase{"AbsoluteZeroTurkish", "-459.67 f kaç k", "tr_TR", r("-459,67 °F = 0 K", "0", true, true)},
        ConversionCase{"AbsoluteZeroEnglish", "-459.67 f to k", "en_US", r("-459.67 °F = 0 K", "0", true, true)},
        ConversionCase{"FreezingPointIsZeroCelsius", "32 f", "en_US", r("32 °F = 0 °C", "0", false, true)},
        ConversionCase{"MinusZero", "-0 km", "en_US", r("0 km = 0 mi", "0", false, false)},
        ConversionCase{"SmallResultKeepsItsDigits", "1 mm to km", "en_US", r("1 mm = 0.000001 km", "0.000001", true, false)}),
    [](const testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

}  // namespace
