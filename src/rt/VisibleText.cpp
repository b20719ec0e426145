/*
 * Decodes text to code points, copies ordinary ones, spells out bidirectional controls in ASCII
 * and encodes the result again.
 */
#include "rt/VisibleText.h"

#include <cstdio>

#include "rt/Text.h"

namespace rt {

bool isBidiControl(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
           c == 0x200F || c == 0x061C;
}

std::string revealingBidiControls(std::string_view text) {
    const std::u32string scalars = utf8ToUtf32(text);
    std::u32string out;
    out.reserve(scalars.size());
    for (char32_t c : scalars) {
        if (!isBidiControl(c)) {
            out.push_back(c);
            continue;
        }
        char name[16];
        // Padded to at least four digits, so U+061C becomes "<U+061C>": eight characters and a
        // NUL, well within the buffer.
        std::snprintf(name, sizeof name, "<U+%04X>", static_cast<unsigned>(c));
        for (const char* p = name; *p; ++p) out.push_back(static_cast<char32_t>(*p));
    }
    return utf32ToUtf8(out);
}

}  // namespace rt
