/*
 * Checks the calculator through three tables: evaluate alone, format alone, and both in a row as a
 * user would see the result. evaluate takes only the text and returns an empty optional for
 * anything it does not accept as a calculation, while format takes a number and a locale. The
 * locale therefore affects only the output, and both decimal signs are accepted on input. Each
 * table row becomes a separate test named after its first field, so these names must be unique
 * within a table and contain only letters, digits and underscores.
 */
#include "tools/Calculator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace {

using tools::Calculator::evaluate;
using tools::Calculator::format;

struct EvalCase {
    const char* name;
    std::string text;
    // Empty when evaluate has to refuse the text, whether for bad syntax, a division by zero or a
    // result out of range.
    std::optional<double> value;
};

class CalculatorEvaluate : public testing::TestWithParam<EvalCase> {};

TEST_P(CalculatorEvaluate, GivesTheValueOrNothing) {
    const auto& c = GetParam();
    auto got = evaluate(c.text);
    // Compared first and fatally, so that the dereference below happens only when both sides hold
    // a value.
    ASSERT_EQ(got.has_value(), c.value.has_value()) << c.text;
    if (c.value) {
        // Allows a difference of a few units in the last place, since decimal fractions such as
        // 0.05 have no exact binary form.
        EXPECT_DOUBLE_EQ(*got, *c.value) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CalculatorEvaluate,
    testing::Values(
        EvalCase{"Sum", "2+2", 4}, EvalCase{"Precedence", "12*7+3", 87},
        EvalCase{"TimesSignWithSpaces", "2 × 3", 6}, EvalCase{"DivisionSign", "10 ÷ 4", 2.5},
        EvalCase{"CommaIsDecimalPoint", "1,5 × 2", 3}, EvalCase{"NoThousandsSeparators", "1.000+1", 2},
        EvalCase{"Percent", "50%", 0.5}, EvalCase{"PercentOfParentheses", "(2+3)%", 0.05},
        EvalCase{"PercentInProduct", "200 × 10%", 20}, EvalCase{"PowerIsRightAssociative", "2^3^2", 512},
        EvalCase{"UnaryMinusBindsTighterThanPower", "-2^2", 4}, EvalCase{"DoubleMinus", "--5", 5},
        EvalCase{"LeftToRightSubtraction", "10-3-2", 5}, EvalCase{"LeftToRightDivision", "100/10/5", 2},
        EvalCase{"NestedParentheses", "((1+2)*(3+4))", 21}, EvalCase{"LeadingDot", ".5+.5", 1},
        EvalCase{"MinusBeforeParenthesis", "-(2+3)", -5}, EvalCase{"PowerOfNegativeBase", "(-2)^2", 4},
        EvalCase{"DivisionByZero", "5/0", std::nullopt}, EvalCase{"DanglingOperator", "2+", std::nullopt},
        EvalCase{"UnclosedParenthesis", "(2+3", std::nullopt},
        EvalCase{"NumberBeforeParenthesisIsNoProduct", "2(3)", std::nullopt},
        EvalCase{"NoUnaryPlus", "+5", std::nullopt}, EvalCase{"TwoDots", "1.2.3+1", std::nullopt},
        EvalCase{"Overflow", "10^400", std::nullopt}, EvalCase{"Letters", "abc+1", std::nullopt},
        EvalCase{"LoneNumberIsNoCalculation", "42", std::nullopt},
        EvalCase{"OnlyOperators", "+-*", std::nullopt}, EvalCase{"Empty", "", std::nullopt},
        EvalCase{"TabIsNotRemoved", "2\t+2", std::nullopt}, EvalCase{"LoneDot", ".+1", std::nullopt},
        EvalCase{"NonAsciiDigitsAreNumbersButUnreadable", "٣+1", std::nullopt},
        EvalCase{"ZeroDividedIsFine", "0/5", 0}, EvalCase{"DivisionByComputedZero", "1/(2-2)", std::nullopt},
        EvalCase{"DeepNesting", std::string(100, '(') + "1" + std::string(100, ')') + "+1", 2},
        EvalCase{"NestingPastTheLimitFails", std::string(10000, '(') + "1" + std::string(10000, ')') + "+1",
                 std::nullopt},
        EvalCase{"LongMinusRun", std::string(10001, '-') + "5", -5}),
    [](const testing::TestParamInfo<EvalCase>& info) { return std::string(info.param.name); });

struct FormatCase {
    const char* name;
    double value;
    // Decides both the decimal sign and the grouping sign, which trade places between en_US and
    // tr_TR.
    const char* locale;
    const char* text;
};

class CalculatorFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(CalculatorFormat, WritesTheLocalesDecimal) {
    const auto& c = GetParam();
    EXPECT_EQ(format(c.value, c.locale), c.text);
}

// One third shows the limit of ten fraction digits, and 87 shows that a whole number gets neither
// a decimal sign nor padding zeros.
INSTANTIATE_TEST_SUITE_P(Table, CalculatorFormat,
                         testing::Values(FormatCase{"EnglishDecimal", 2.5, "en_US", "2.5"},
                                         FormatCase{"TurkishDecimal", 2.5, "tr_TR", "2,5"},
                                         FormatCase{"TenFractionDigits", 1.0 / 3.0, "en_US", "0.3333333333"},
                                         FormatCase{"EnglishGrouping", 1234567, "en_US", "1,234,567"},
                                         FormatCase{"TurkishGrouping", 1234567, "tr_TR", "1.234.567"},
                                         FormatCase{"Whole", 87, "en_US", "87"},
                                         FormatCase{"Negative", -5, "en_US", "-5"}),
                         [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// What the row shows for a typed expression: binary round-off below the
// 15th significant digit never surfaces, zero never carries a minus sign,
// and the rest of the display rule stays.
struct ShownCase {
    const char* name;
    const char* text;
    const char* locale;
    const char* shown;
};

class CalculatorShows : public testing::TestWithParam<ShownCase> {};

TEST_P(CalculatorShows, TheRoundedValue) {
    const auto& c = GetParam();
    auto value = evaluate(c.text);
    // Stops the test when the text is refused, because the next line dereferences the value.
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(format(*value, c.locale), c.shown) << c.text;
}

// Fifteen significant digits and ten fraction digits both limit the output, and the tighter one
// wins. 123456789.123456789 has nine whole digits, which leaves six for the fraction: .123457. For
// 2/3 the ten fraction digits decide. In binary, 1-0.9-0.1 gives about -2.8e-17, which rounds to
// zero and must also lose its sign; 0/-1 yields a true negative zero with the same outcome.
// -0.00000000001 has its first digit in the eleventh place, so it vanishes too.
INSTANTIATE_TEST_SUITE_P(
    Table, CalculatorShows,
    testing::Values(ShownCase{"SumWithBinaryTail", "1000000.1+0.2", "en_US", "1,000,000.3"},
                    ShownCase{"ProductWithBinaryTail", "8.19*68337", "en_US", "559,680.03"},
                    ShownCase{"TurkishSumWithBinaryTail", "1000000,1+0,2", "tr_TR", "1.000.000,3"},
                    ShownCase{"TenthsThatMissZero", "1-0.9-0.1", "en_US", "0"},
                    ShownCase{"MinusZero", "-0", "en_US", "0"},
                    ShownCase{"ZeroOverMinusOne", "0/-1", "en_US", "0"},
                    ShownCase{"ZeroTimesMinusNine", "(0)×(-9)", "tr_TR", "0"},
                    ShownCase{"TinyNegativeBelowTenDigits", "-0.00000000001+0", "en_US", "0"},
                    ShownCase{"ThirdsKeepTenDigits", "2/3", "en_US", "0.6666666667"},
                    ShownCase{"FifteenDigitsAtMost", "123456789.123456789*1", "en_US", "123,456,789.123457"},
                    ShownCase{"LargeWholeNumber", "10^20", "en_US", "100,000,000,000,000,000,000"},
                    ShownCase{"NegativeStaysNegative", "-5+0,5", "tr_TR", "-4,5"}),
    [](const testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.name); });

}  // namespace
