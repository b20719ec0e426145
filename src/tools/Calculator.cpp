/*
 * Evaluates typed arithmetic and formats the result. `evaluate` normalizes the text, rejects it
 * when it has no operator or a foreign character, and hands its graphemes to `Parser`, a
 * recursive-descent parser with one method per precedence level. An empty optional from any level
 * passes straight up, so a failure anywhere fails the whole text. The parser may stop before the
 * end, which is why `evaluate` also checks `atEnd`.
 */
#include "tools/Calculator.h"

#include <cmath>
#include <vector>

#include <unicode/locid.h>

#include "tools/SearchNumbers.h"
#include "tools/SearchText.h"

namespace tools::Calculator {
namespace {

// Parentheses are the only recursion left (unary minus and "^" are read in
// loops); nesting deeper than this fails instead of exhausting the stack.
constexpr int maxNesting = 256;

// Reads its characters once from left to right; `pos_` only moves forward, so one object evaluates
// one text.
class Parser {
public:
    explicit Parser(std::vector<std::string> chars) : chars_(std::move(chars)) {}

    std::optional<double> expression() {
        auto value = term();
        if (!value) return std::nullopt;
        // Folds from the left: 10-4-3 gives 6, then 3.
        while (at("+") || at("-")) {
            bool add = at("+");
            ++pos_;
            auto rhs = term();
            if (!rhs) return std::nullopt;
            *value = add ? *value + *rhs : *value - *rhs;
        }
        return value;
    }

    bool atEnd() const { return pos_ >= chars_.size(); }

private:
    bool at(std::string_view c) const { return pos_ < chars_.size() && chars_[pos_] == c; }

    std::optional<double> term() {
        auto value = power();
        if (!value) return std::nullopt;
        while (at("*") || at("/")) {
            bool multiply = at("*");
            ++pos_;
            auto rhs = power();
            if (!rhs) return std::nullopt;
            if (multiply) {
                *value *= *rhs;
            } else {
                // Stopped here rather than by the final finiteness check: in 1/(1/0) the inner
                // infinity would turn into a finite 0.
                if (*rhs == 0) return std::nullopt;
                *value /= *rhs;
            }
        }
        return value;
    }

    // factor [ "^" power ], folded from the right.
    std::optional<double> power() {
        std::vector<double> operands;
        auto first = factor();
        if (!first) return std::nullopt;
        operands.push_back(*first);
        while (at("^")) {
            ++pos_;
            auto next = factor();
            if (!next) return std::nullopt;
            operands.push_back(*next);
        }
        double value = operands.back();
        // For 2^3^2 the operands are 2, 3, 2: the fold starts with the last 2, gives 3^2 = 9, then
        // 2^9 = 512.
        for (size_t i = operands.size() - 1; i-- > 0;) value = std::pow(operands[i], value);
        return value;
    }

    std::optional<double> factor() {
        // Only the parity of the signs matters: --5 is 5, ---5 is -5.
        size_t minus = 0;
        while (at("-")) {
            ++minus;
            ++pos_;
        }
        auto value = unsignedFactor();
        if (!value) return std::nullopt;
        return (minus % 2 == 1) ? -*value : *value;
    }

    std::optional<double> unsignedFactor() {
        if (atEnd()) return std::nullopt;
        if (at("(")) {
            if (depth_ >= maxNesting) return std::nullopt;
            ++pos_;
            ++depth_;
            auto inner = expression();
            --depth_;
            if (!inner || !at(")")) return std::nullopt;
            ++pos_;
            return percent(*inner);
        }
        std::string run;
        while (pos_ < chars_.size() && (chars_[pos_] == "." || searchtext::isNumberCharacter(chars_[pos_]))) {
            run += chars_[pos_];
            ++pos_;
        }
        if (run.empty()) return std::nullopt;
        auto number = searchtext::parseDouble(run);
        // Signs belong to the grammar, so a run beginning with one is no number.
        if (!number || run[0] == '+' || run[0] == '-') return std::nullopt;
        return percent(*number);
    }

    // Takes at most one sign, so 50%% leaves a character over and fails at the end check. The
    // value is a plain hundredth: 200+10% is 200.1, not 220.
    double percent(double value) {
        if (at("%")) {
            ++pos_;
            return value / 100;
        }
        return value;
    }

    std::vector<std::string> chars_;
    size_t pos_ = 0;
    int depth_ = 0;
};

}  // namespace

std::optional<double> evaluate(std::string_view text) {
    std::string s(text);
    s = searchtext::replaceAll(s, "\xC3\x97", "*");  // ×
    s = searchtext::replaceAll(s, "\xC3\xB7", "/");  // ÷
    // A comma is a decimal point, never a grouping sign: 1,000 reads as 1.000.
    s = searchtext::replaceAll(s, ",", ".");
    std::erase(s, ' ');

    static constexpr std::string_view operators = "+-*/^%(";
    // An opening parenthesis counts as an operator here: (5) gives 5, while a bare 5 gives
    // nothing.
    if (s.find_first_of(operators) == std::string::npos) return std::nullopt;

    auto chars = searchtext::graphemes(s);
    bool anyNumber = false;
    for (const auto& c : chars) {
        bool number = searchtext::isNumberCharacter(c);
        anyNumber = anyNumber || number;
        if (!number && !(c.size() == 1 && std::string_view("+-*/^%().").find(c[0]) != std::string_view::npos)) {
            return std::nullopt;
        }
    }
    if (!anyNumber) return std::nullopt;

    Parser parser(std::move(chars));
    auto value = parser.expression();
    if (!value || !parser.atEnd() || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::string format(double value, const std::string& locale) {
    // Binary noise below the 15th digit would otherwise show within the ten
    // fraction digits as a wrong sum (1000000.1 + 0.2 = 1,000,000.2999999999).
    return searchnumbers::decimal(searchnumbers::withoutRoundOff(value), locale,
                                  searchnumbers::Precision::fraction(10));
}

std::string format(double value) { return format(value, icu::Locale::getDefault().getName()); }

}  // namespace tools::Calculator
