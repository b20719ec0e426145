#pragma once
// Arithmetic typed into the search field: "12*7+3", "1,5 × 2", "200 × 10%".
//
// Grammar (doubles; "," is a decimal point, spaces are ignored):
//   expression = term { ("+" | "-") term }
//   term       = power { ("*" | "/") power }      a division by 0 fails
//   power      = factor [ "^" power ]              right-associative
//   factor     = "-" factor | "(" expression ")" ["%"] | number ["%"]
// Unary minus binds tighter than "^" (-2^2 = 4), there is no unary "+", a
// number directly before "(" is not a product, and "%" divides by 100.
#include <optional>
#include <string>
#include <string_view>

namespace tools::Calculator {

// The value of the text, or nothing when it is not a complete expression
// with at least one operator, or its value is not finite.
std::optional<double> evaluate(std::string_view text);

// The value as the row shows and copies it: rounded to 15 significant
// digits (what a double holds exactly), then decimal with at most 10
// fraction digits, grouping separators, no minus sign on zero, in the given
// locale ("en_US", "tr_TR").
std::string format(double value, const std::string& locale);
// The same in the system's locale (not the application's language).
std::string format(double value);

}  // namespace tools::Calculator
