#include "app/FocusOutline.h"

#include <algorithm>

#include "rt/Files.h"
#include "rt/Json.h"
#include "rt/Text.h"

namespace app {

namespace {

using nlohmann::json;

bool revealsValue(const std::string& key) {
    static constexpr std::string_view telling[] = {"identifier", "timestamp", "date", "reason",
                                                   "source",     "type",      "lifetime"};
    const std::string lower = rt::lowercased(key);
    return std::any_of(std::begin(telling), std::end(telling),
                       [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

std::string typeName(const json& v) {
    switch (v.type()) {
        case json::value_t::string: return "String";
        case json::value_t::null: return "Null";
        case json::value_t::boolean: return "Bool";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "Int";
        case json::value_t::number_float: return "Double";
        default: return "Value";
    }
}

std::string shown(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return "null";
    return v.dump();  // numbers and booleans as JSON writes them
}

}  // namespace

std::filesystem::path FocusOutline::databaseFolder(const std::filesystem::path& home) {
    return home / "Library" / "DoNotDisturb" / "DB";
}

void FocusOutline::walk(const json& value, const std::string& key, int depth, std::vector<std::string>& lines) {
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    if (value.is_object()) {
        lines.push_back(indent + key + ": {");
        for (auto it = value.begin(); it != value.end(); ++it) walk(it.value(), it.key(), depth + 1, lines);
        lines.push_back(indent + "}");
        return;
    }
    if (value.is_array()) {
        lines.push_back(indent + key + ": [" + std::to_string(value.size()) + "]");
        const size_t shownCount = std::min<size_t>(value.size(), 4);
        for (size_t i = 0; i < shownCount; ++i) walk(value[i], "#" + std::to_string(i), depth + 1, lines);
        return;
    }
    if (revealsValue(key) || value.is_number() || value.is_boolean()) {
        lines.push_back(indent + key + " = " + shown(value));
    } else {
        lines.push_back(indent + key + " = <" + typeName(value) + ">");
    }
}

std::string FocusOutline::report(const std::filesystem::path& folder) {
    std::vector<std::string> lines;
    for (std::string_view name : files) {
        const std::string file(name);
        std::optional<json> parsed;
        if (auto text = rt::readPlacedFile(folder / file, maxFileBytes)) {
            auto v = rt::parseJson(*text);
            if (v && v->is_structured()) parsed = std::move(v);
        }
        if (!parsed) {
            lines.push_back(file + ": okunamadı");
            continue;
        }
        walk(*parsed, file, 0, lines);
    }
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace app
