#pragma once
// The outline of the Focus database that "--focus-dump" writes: the shape of
// the two JSON files, with text values shown only under keys that name
// identifiers, times, reasons, sources, types or lifetimes, so that names
// and other personal text stay out of the report.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace app {

struct FocusOutline {
    // The two files, in this order, inside `databaseFolder(home)`.
    static constexpr std::string_view files[] = {"Assertions.json", "ModeConfigurations.json"};
    static std::filesystem::path databaseFolder(const std::filesystem::path& home);
    // Far beyond any real Focus file; a larger one is not the system's.
    static constexpr size_t maxFileBytes = 16 * 1024 * 1024;

    // Appends the outline of `value` under `key` at `depth` (two blanks of
    // indent per level): objects open with "key: {", list their members in
    // ascending key order and close with "}"; arrays show "key: [count]" and
    // their first four elements as "#0" to "#3"; anything else is
    // "key = value", or "key = <Type>" for text under other keys. It recurses
    // once per level: give it only values from `rt::parseJson`, whose depth
    // is capped.
    static void walk(const nlohmann::json& value, const std::string& key, int depth, std::vector<std::string>& lines);

    // The whole report for the database in `folder`: a file that cannot be
    // read or parsed (or holds a bare value) gives "<name>: okunamadı".
    static std::string report(const std::filesystem::path& folder);
};

}  // namespace app
