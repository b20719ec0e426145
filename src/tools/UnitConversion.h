#pragma once
// Quantities typed into the search field and converted to another unit:
// "5 km", "72 f kaç c", "1,5 litre to gal", "3 gb cinsinden mb".
//
// The catalogue holds 37 units in seven dimensions; each names the unit it
// converts to when the query names none. Factors are exact standard
// definitions (the international yard and pound, the US gallon), kept in
// one table in the source.
#include <optional>
#include <string>
#include <string_view>

namespace tools::UnitConversion {

struct Result {
    std::string title;  // "5 km = 3,11 mi"
    std::string value;  // "3,11"
    bool explicitTarget = false;
    bool shortSource = false;  // the source unit was one character ("5 m", "20 c")
    bool operator==(const Result&) const = default;
};

// The conversion of `text`, with numbers written for `locale` ("en_US",
// "tr_TR": the application's language), or nothing.
std::optional<Result> convert(std::string_view text, const std::string& locale);

}  // namespace tools::UnitConversion
