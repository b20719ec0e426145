/*
 * Answers typed conversions such as "100 °f to °c". convert() normalises the text, splits it into
 * a number, a source unit and at most one target, and looks the units up in tables built once from
 * entries(). The value goes through the base unit of its dimension, so a unit needs only its own
 * factor and offset, not one per pair. Text with unknown or surplus words yields nullopt, not a
 * guess.
 */
#include "tools/UnitConversion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tools/SearchNumbers.h"
#include "tools/SearchText.h"

namespace tools::UnitConversion {
namespace {

enum class Dimension { length, mass, temperature, volume, speed, area, information };

// value in base unit = value * factor + offset. Base units: metre, kilogram,
// kelvin, litre, metre per second, square metre, byte.
struct Unit {
    Dimension dimension;
    double factor;
    // Only scales with a shifted zero need it. For 32 °F, 32 * 5/9 = 17.78 plus the offset 255.37
    // gives 273.15 K.
    double offset = 0;
};

// Aliases are compared with single lower-cased words, so they must be written that way.
// `counterpart` is the target used when the text names none. It must be the symbol of another
// entry of the same dimension: the lookup throws on a missing symbol, and convert() gives no
// result for mismatched dimensions.
struct Entry {
    const char* symbol;
    Unit unit;
    std::vector<const char*> aliases;
    const char* counterpart;
};

constexpr double inch = 0.0254;          // international inch
constexpr double foot = 12 * inch;       // 0.3048 m
constexpr double yard = 3 * foot;        // 0.9144 m
constexpr double mile = 1760 * yard;     // 1,609.344 m
constexpr double pound = 0.45359237;     // international avoirdupois pound, kg
constexpr double usGallon = 231 * inch * inch * inch * 1000;  // 231 cubic inches, in litres

const std::vector<Entry>& entries() {
    static const std::vector<Entry> table = {
        {"mm", {Dimension::length, 0.001}, {"mm", "milimetre", "millimeter", "millimeters"}, "in"},
        {"cm", {Dimension::length, 0.01}, {"cm", "santim", "santimetre", "centimeter", "centimeters", "centimetre"}, "in"},
        {"m", {Dimension::length, 1}, {"m", "metre", "meter", "meters", "metres"}, "ft"},
        {"km", {Dimension::length, 1000}, {"km", "kilometre", "kilometer", "kilometers", "kilometres"}, "mi"},
        {"in", {Dimension::length, inch}, {"in", "inç", "inch", "inches", "\""}, "cm"},
        {"ft", {Dimension::length, foot}, {"ft", "feet", "foot", "fit"}, "m"},
        {"yd", {Dimension::length, yard}, {"yd", "yard", "yards", "yarda"}, "m"},
        {"mi", {Dimension::length, mile}, {"mi", "mil", "mile", "miles"}, "km"},
        {"g", {Dimension::mass, 0.001}, {"g", "gr", "gram", "grams"}, "oz"},
        {"kg", {Dimension::mass, 1}, {"kg", "kilo", "kilogram", "kilograms"}, "lb"},
        {"lb", {Dimension::mass, pound}, {"lb", "lbs", "pound", "pounds", "libre"}, "kg"},
        {"oz", {Dimension::mass, pound / 16}, {"oz", "ons", "ounce", "ounces"}, "g"},
        {"st", {Dimension::mass, pound * 14}, {"st", "stone", "stones"}, "kg"},
        {"°C", {Dimension::temperature, 1, 273.15}, {"c", "°c", "celsius", "santigrat", "derece"}, "°F"},
        {"°F", {Dimension::temperature, 5.0 / 9.0, 459.67 * 5.0 / 9.0}, {"f", "°f", "fahrenheit"}, "°C"},
        {"K", {Dimension::temperature, 1}, {"k", "kelvin"}, "°C"},
        {"ml", {Dimension::volume, 0.001}, {"ml", "mililitre", "milliliter", "milliliters"}, "fl oz"},
        {"l", {Dimension::volume, 1}, {"l", "lt", "litre", "liter", "liters", "litres"}, "gal"},
        {"gal", {Dimension::volume, usGallon}, {"gal", "galon", "gallon", "gallons"}, "l"},
        {"fl oz", {Dimension::volume, usGallon / 128}, {"floz"}, "ml"},
        // The legal cup of US nutrition labelling: exactly 240 ml.
        {"cup", {Dimension::volume, 0.24}, {"cup", "cups"}, "ml"},
        {"km/h", {Dimension::speed, 1000.0 / 3600.0}, {"km/h", "km/sa", "kmh", "kph"}, "mph"},
        {"mph", {Dimension::speed, mile / 3600}, {"mph"}, "km/h"},
        {"m/s", {Dimension::speed, 1}, {"m/s", "m/sn"}, "km/h"},
        {"kn", {Dimension::speed, 1852.0 / 3600.0}, {"kn", "knot", "knots"}, "km/h"},  // international nautical mile
        {"m²", {Dimension::area, 1}, {"m2", "m²", "metrekare"}, "ft²"},
        {"km²", {Dimension::area, 1e6}, {"km2", "km²", "kilometrekare"}, "mi²"},
        {"ft²", {Dimension::area, foot * foot}, {"ft2", "ft²", "sqft"}, "m²"},
        {"mi²", {Dimension::area, mile * mile}, {"mi2", "mi²"}, "km²"},
        {"ha", {Dimension::area, 1e4}, {"ha", "hektar", "hectare", "hectares"}, "ac"},
        {"ac", {Dimension::area, 4840 * yard * yard}, {"ac", "acre", "acres", "akre"}, "ha"},
        {"dönüm", {Dimension::area, 1000}, {"dönüm", "donum", "dekar"}, "m²"},
        // Decimal multiples, as storage sizes are sold.
        {"KB", {Dimension::information, 1e3}, {"kb", "kilobyte", "kilobytes", "kilobayt"}, "B"},
        {"B", {Dimension::information, 1}, {"byte", "bytes", "bayt"}, "KB"},
        {"MB", {Dimension::information, 1e6}, {"mb", "megabyte", "megabytes", "megabayt"}, "KB"},
        {"GB", {Dimension::information, 1e9}, {"gb", "gigabyte", "gigabytes", "gigabayt"}, "MB"},
        {"TB", {Dimension::information, 1e12}, {"tb", "terabyte", "terabytes", "terabayt"}, "GB"},
    };
    return table;
}

struct Tables {
    // The pointers lead into the static table of entries(), which is not changed once built, so
    // they stay valid.
    std::unordered_map<std::string, const Entry*> byAlias;
    std::unordered_map<std::string, const Entry*> bySymbol;
    // Dropped only after the first word has been looked up as the source, so in "5 in cm" the "in"
    // still means inches.
    std::unordered_set<std::string> fillers{"to",     "in",   "into",   "as",      "kaç",   "kac",   "ne",
                                            "kadar",  "eder", "yapar",  "olarak",  "cinsinden", "çevir",
                                            "cevir",  "convert", "is",  "how",     "many",  "much"};
    Tables() {
        for (const auto& e : entries()) {
            bySymbol.emplace(e.symbol, &e);
            // emplace keeps the first entry if an alias is repeated, so the table's order would
            // decide.
            for (const char* a : e.aliases) byAlias.emplace(a, &e);
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

// With two decimals a small result such as 0.00123 would round to zero, so values below 1 keep
// three significant digits. Zero itself has no significant digits and takes the other branch.
std::string format(double x, const std::string& locale) {
    auto precision = (x != 0 && std::fabs(x) < 1) ? searchnumbers::Precision::significant(3)
                                                   : searchnumbers::Precision::fraction(2);
    return searchnumbers::decimal(x, locale, precision);
}

}  // namespace

std::optional<Result> convert(std::string_view text, const std::string& locale) {
    std::string s = searchtext::trim(searchtext::lowerTurkish(text), /*includeNewlines=*/false);
    // Each separator becomes the filler word "to" with spaces around it, so "5km->mi" later splits
    // into km, to and mi.
    s = searchtext::replaceAll(s, "\xE2\x86\x92", " to ");  // →
    s = searchtext::replaceAll(s, "->", " to ");
    s = searchtext::replaceAll(s, "=", " to ");
    s = searchtext::replaceAll(s, "?", " ");
    // Unit names of two words are joined, or the split at whitespace would tear them apart.
    s = searchtext::replaceAll(s, "fl oz", "floz");
    s = searchtext::replaceAll(s, "sq ft", "sqft");
    s = searchtext::replaceAll(s, "deniz mili", "kn");

    // The space after the number is optional, and comma and dot both mark the fraction: "2,5kg"
    // gives 2.5 and kg.
    static const searchtext::WholeMatch pattern(R"(^(-?\d+(?:[.,]\d+)?)\s*(.+)$)");
    auto groups = pattern.match(s);
    if (!groups || !(*groups)[0] || !(*groups)[1]) return std::nullopt;
    std::string numberText = *(*groups)[0];
    numberText = searchtext::replaceAll(numberText, ",", ".");
    auto number = searchtext::parseDouble(numberText);
    if (!number) return std::nullopt;

    std::vector<std::string> words;
    for (auto& w : searchtext::splitWhitespace(*(*groups)[1])) words.push_back(searchtext::stripApostropheSuffix(w));
    if (words.empty()) return std::nullopt;

    const Tables& t = tables();
    auto sourceIt = t.byAlias.find(words[0]);
    if (sourceIt == t.byAlias.end()) return std::nullopt;
    const Entry* source = sourceIt->second;

    // Points into `words`, which must not change from here on.
    std::vector<const std::string*> rest;
    for (size_t i = 1; i < words.size(); ++i) {
        if (!t.fillers.contains(words[i])) rest.push_back(&words[i]);
    }
    const Entry* target = nullptr;
    bool explicitTarget = false;
    // More than one word left, or one that names no unit, means the text is not a conversion;
    // neither case falls back to the counterpart.
    if (rest.size() > 1) return std::nullopt;
    if (rest.size() == 1) {
        auto it = t.byAlias.find(*rest[0]);
        if (it == t.byAlias.end()) return std::nullopt;
        target = it->second;
        explicitTarget = true;
    } else {
        target = t.bySymbol.at(source->counterpart);
    }

    if (source->unit.dimension != target->unit.dimension) return std::nullopt;
    // Going through string_view compares the characters; two plain char pointers would compare
    // addresses.
    if (std::string_view(source->symbol) == target->symbol) return std::nullopt;

    // 100 °F to °C: scaled is 55.56, base is 55.56 + 255.37 = 310.93 K, and converted is (310.93 -
    // 273.15) / 1 = 37.78.
    const double scaled = *number * source->unit.factor;
    const double base = scaled + source->unit.offset;
    double converted = (base - target->unit.offset) / target->unit.factor;
    if (!std::isfinite(converted)) return std::nullopt;
    // The offsets of temperature scales make the terms far larger than the
    // result can be (-459.67 °F is 0 K but for the last bits of 255.37):
    // digits below the precision of the largest term are round-off.
    const double largest = std::max({std::fabs(scaled), std::fabs(source->unit.offset), std::fabs(base),
                                     std::fabs(target->unit.offset)});
    // `largest` is in base units, so it is divided by the target's factor to match the unit of
    // `converted`.
    converted = searchnumbers::withoutRoundOff(converted, largest / target->unit.factor);

    Result r;
    r.value = format(converted, locale);
    r.title = format(*number, locale) + " " + source->symbol + " = " + r.value + " " + target->symbol;
    r.explicitTarget = explicitTarget;
    // Counts the characters of the word as typed, not of the symbol: "5 m" sets it, "5 metre" does
    // not.
    r.shortSource = searchtext::characterCount(words[0]) == 1;
    return r;
}

}  // namespace tools::UnitConversion
