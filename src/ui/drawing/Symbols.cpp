/*
 * Maps symbol names to code points read from a tab-separated table. The file is loaded at the
 * first lookup and the result is kept for the life of the process, so later changes to the file or
 * the environment variable have no effect. If the file cannot be opened the table is empty and
 * each name counts as absent.
 */
#include "ui/drawing/Symbols.h"

#include "rt/BuildInfo.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ui {

namespace {

std::string tablePath() {
    // An installed application points at its resources with this variable;
    // a build from source reads them from the tree.
    if (const char* dir = std::getenv("VELKA_RESOURCE_DIR"); dir && *dir)
        return std::string(dir) + "/symbols.tsv";
    return std::string(rt::build::sourceDir()) + "/resources/symbols.tsv";
}

std::unordered_map<std::string, char32_t> load() {
    std::unordered_map<std::string, char32_t> table;
    std::ifstream in(tablePath());
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, glyph, hex;
        // A line needs three tab-separated fields; the second is read only to reach the third.
        if (!std::getline(fields, name, '\t') || !std::getline(fields, glyph, '\t') ||
            !std::getline(fields, hex))
            continue;
        char* end = nullptr;
        const unsigned long cp = std::strtoul(hex.c_str(), &end, 16);
        // Skips text that does not start with a hexadecimal number, and zero; a field of 41 gives
        // code point 65.
        if (end == hex.c_str() || cp == 0) continue;
        // emplace keeps the first entry when a name is repeated.
        table.emplace(name, static_cast<char32_t>(cp));
    }
    return table;
}

}  // namespace

const std::unordered_map<std::string, char32_t>& symbolTable() {
    static const std::unordered_map<std::string, char32_t> table = load();
    return table;
}

std::optional<char32_t> symbolCodepoint(std::string_view name) {
    const auto& t = symbolTable();
    auto it = t.find(std::string(name));
    if (it == t.end()) return std::nullopt;
    return it->second;
}

bool symbolExists(std::string_view name) {
    return symbolCodepoint(name).has_value();
}

const char* symbolFontFamily() {
    return "Material Icons";
}

}  // namespace ui
