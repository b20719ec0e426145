#include "agents/AgentJson.h"

#include <algorithm>

namespace agents {

bool nestingWithin(std::string_view text, int maxDepth) {
    return rt::jsonNestingWithin(text, maxDepth);
}

std::optional<Json> parseJson(std::string_view text, int maxDepth) {
    return rt::parseJson(text, maxDepth);
}

namespace {

// A decimal number as digits (no leading or trailing zeros) times a power of
// ten, so two spellings of one value compare equal. Zero has no digits and
// no sign.
struct Decimal {
    bool negative = false;
    std::string digits;
    long long exponent = 0;
    friend bool operator==(const Decimal&, const Decimal&) = default;
};

// `token` is one JSON number. Exponents are clamped far beyond anything a
// double reaches, which keeps the arithmetic in range and the comparison
// exact for every value we would write.
Decimal decimalOf(std::string_view token) {
    constexpr long long clamp = 1'000'000'000'000LL;
    Decimal d;
    size_t i = 0;
    if (i < token.size() && token[i] == '-') {
        d.negative = true;
        ++i;
    }
    long long fractionDigits = 0;
    bool inFraction = false;
    for (; i < token.size(); ++i) {
        char c = token[i];
        if (c == '.') {
            inFraction = true;
        } else if (c >= '0' && c <= '9') {
            if (!(d.digits.empty() && c == '0')) d.digits += c;
            if (inFraction) ++fractionDigits;
        } else {
            break;
        }
    }
    long long exponent = 0;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < token.size() && (token[i] == '+' || token[i] == '-'))
            negativeExponent = token[i++] == '-';
        for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
            exponent = std::min(clamp, exponent * 10 + (token[i] - '0'));
        if (negativeExponent) exponent = -exponent;
    }
    d.exponent = exponent - fractionDigits;
    while (!d.digits.empty() && d.digits.back() == '0') {
        d.digits.pop_back();
        ++d.exponent;
    }
    if (d.digits.empty()) return Decimal{};
    return d;
}

bool writesBackExactly(std::string_view token) {
    Json value = Json::parse(token.begin(), token.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() || !value.is_number()) return false;
    return decimalOf(value.dump()) == decimalOf(token);
}

}  // namespace

std::optional<std::string> inexactNumber(std::string_view text) {
    rt::JsonStringTracker strings;
    for (size_t i = 0; i < text.size(); ++i) {
        // A number's characters are never a quote or an escape: skipping
        // them below leaves the tracker where it was.
        if (strings.inString(text[i])) continue;
        const char c = text[i];
        if (c != '-' && (c < '0' || c > '9')) continue;
        size_t end = i;
        while (end < text.size() &&
               std::string_view("0123456789+-.eE").find(text[end]) != std::string_view::npos)
            ++end;
        std::string_view token = text.substr(i, end - i);
        if (!writesBackExactly(token)) return std::string(token);
        i = end - 1;
    }
    return std::nullopt;
}

std::optional<std::string> dumpCompact(const Json& value) {
    try {
        return value.dump();
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

const std::string* stringMember(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    return &it->get_ref<const std::string&>();
}

}  // namespace agents
