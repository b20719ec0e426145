#include "rt/Json.h"

#include <exception>

namespace rt {

bool jsonNestingWithin(std::string_view text, int maxDepth) {
    int depth = 0;
    JsonStringTracker strings;
    for (char c : text) {
        if (strings.inString(c)) continue;
        switch (c) {
            case '[':
            case '{':
                if (++depth > maxDepth) return false;
                break;
            case ']':
            case '}':
                // Unbalanced closers make the text invalid JSON; the parser
                // rejects it, so only keep the count from going negative.
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return true;
}

std::optional<nlohmann::json> parseJson(std::string_view text, int maxDepth) {
    if (!jsonNestingWithin(text, maxDepth)) return std::nullopt;
    try {
        auto value =
            nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
        if (value.is_discarded()) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;  // out of memory
    }
}

}  // namespace rt
