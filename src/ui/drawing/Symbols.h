#pragma once
// The system symbols: each name the interface uses maps to a glyph of the
// Material Icons font through the table `resources/symbols.tsv`. A name
// without an entry does not exist, and callers pick their fallback with
// `symbolExists`.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ui {

bool symbolExists(std::string_view name);
std::optional<char32_t> symbolCodepoint(std::string_view name);
// Every entry of the table (for checks against the font).
const std::unordered_map<std::string, char32_t>& symbolTable();
// The family name of the symbol font.
const char* symbolFontFamily();

}  // namespace ui
